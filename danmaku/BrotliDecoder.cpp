#include "danmaku/BrotliDecoder.h"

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
    if (size <= 0)
        return Corrupt;
    std::unique_ptr<BrotliDecoderState, StateDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return Corrupt;

    const auto* nextIn = reinterpret_cast<const uint8_t*>(data);
    size_t availableIn = size_t(size);
    // As with zlib batches: start a little above the usual ratio to save regrowing.
    qsizetype capacity = std::min<qsizetype>(std::max<qsizetype>(size * 8, 4096), maxOutput + 1);
    output.resize(int(capacity));
    qsizetype produced = 0;
    for (;;) {
        if (produced == capacity) {
            if (capacity > maxOutput) {
                output.clear();
                return TooLarge;
            }
            capacity = std::min<qsizetype>(capacity * 2, maxOutput + 1);
            output.resize(int(capacity));
        }
        auto* nextOut = reinterpret_cast<uint8_t*>(output.data() + produced);
        size_t availableOut = size_t(capacity - produced);
        const BrotliDecoderResult status
            = BrotliDecoderDecompressStream(state.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        produced = capacity - qsizetype(availableOut);
        if (status == BROTLI_DECODER_RESULT_SUCCESS)
            break;
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // An error, or input that ended before the stream did.
        output.clear();
        return Corrupt;
    }
    if (produced > maxOutput) {
        output.clear();
        return TooLarge;
    }
    output.resize(int(produced));
    return Ok;
}

} // namespace danmaku
