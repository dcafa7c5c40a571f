#pragma once

#include <QByteArray>
#include <zlib.h>

namespace danmaku {

// Owns one zlib inflate stream for the length of one inflate call, so that no path
// through a corrupt or oversized body leaks the stream's state.
class Inflater
{
public:
    enum Result { Ok, Corrupt, TooLarge };

    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates a whole zlib stream into output. Stops with TooLarge as soon as the
    // output would pass maxOutput bytes, so a small hostile body cannot make us allocate
    // more than that. Bytes after the end of the zlib stream are ignored.
    Result inflate(const char* data, qsizetype size, qsizetype maxOutput, QByteArray& output);

private:
    z_stream stream {};
    bool initialised = false;
};

} // namespace danmaku
