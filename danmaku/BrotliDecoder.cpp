/*
 * Decompresses one brotli body into a QByteArray. The decoder state sits in a unique_ptr whose
 * deleter frees it on every return. decodeGrowing supplies output room step by step through the
 * callback.
 */
#include "danmaku/BrotliDecoder.h"

#include "danmaku/GrowingOutput.h"

#include <algorithm>
#include <memory>

namespace danmaku {

namespace {

struct StateDeleter
{
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

} // namespace

BrotliDecoder::Result BrotliDecoder::decode(const char* data, qsizetype size, qsizetype maxOutput, QByteArray& output)
{
    output.clear();
    // Empty input is refused before any decoder is created.
    if (size <= 0)
        return Corrupt;
    std::unique_ptr<BrotliDecoderState, StateDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return Corrupt;

    const auto* nextIn = reinterpret_cast<const uint8_t*>(data);
    size_t availableIn = size_t(size);
    // nextIn and availableIn live outside the callback, so each step resumes the input where the
    // last one stopped.
    const DecodeEnd end = decodeGrowing(size, maxOutput, output, [&](char* out, qsizetype room, qsizetype& produced) {
        auto* nextOut = reinterpret_cast<uint8_t*>(out);
        size_t availableOut = size_t(room);
        const BrotliDecoderResult status
            = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        // The bytes written this step are the room given minus what brotli left unused.
        produced += room - qsizetype(availableOut);
        if (status == BROTLI_DECODER_RESULT_SUCCESS)
            return DecodeStep::Finished;
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            return DecodeStep::NeedsOutput;
        return DecodeStep::Failed; // an error, or input that ended before the stream did
    });
    return end == DecodeEnd::Ok ? Ok : end == DecodeEnd::TooLarge ? TooLarge : Corrupt;
}

} // namespace danmaku
