#pragma once

#include <QByteArray>
#include <brotli/decode.h>

namespace danmaku {

// Owns one brotli decoder state for the length of one decode call, so that no path
// through a corrupt or oversized body leaks it. The counterpart of Inflater for the
// batches that today's server compresses with brotli.
class BrotliDecoder
{
public:
    enum Result { Ok, Corrupt, TooLarge };

    BrotliDecoder() = default;
    BrotliDecoder(const BrotliDecoder&) = delete;
    BrotliDecoder& operator=(const BrotliDecoder&) = delete;

    // Decodes a whole brotli stream into output. Stops with TooLarge as soon as the output
    // would pass maxOutput bytes; a stream cut short is Corrupt. Bytes after the end of
    // the stream are ignored, as zlib batches have them ignored.
    Result decode(const char* data, qsizetype size, qsizetype maxOutput, QByteArray& output);
};

} // namespace danmaku
