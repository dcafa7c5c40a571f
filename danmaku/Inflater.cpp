#include "danmaku/Inflater.h"

#include <algorithm>
#include <climits>

namespace danmaku {

Inflater::Inflater()
{
    initialised = inflateInit(&stream) == Z_OK;
}

Inflater::~Inflater()
{
    if (initialised)
        inflateEnd(&stream);
}

Inflater::Result Inflater::inflate(const char* data, qsizetype size, qsizetype maxOutput, QByteArray& output)
{
    output.clear();
    if (!initialised || inflateReset(&stream) != Z_OK)
        return Corrupt;
    if (size <= 0 || size > qsizetype(UINT_MAX))
        return Corrupt;

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);

    // Comment batches inflate to about six times their size; starting above that saves
    // growing (and copying) the buffer for nearly every batch.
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
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = uInt(capacity - produced);
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        produced = capacity - qsizetype(stream.avail_out);
        if (status == Z_STREAM_END)
            break;
        if (status == Z_BUF_ERROR && stream.avail_out != 0) {
            // Input ended before the stream did.
            output.clear();
            return Corrupt;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            output.clear();
            return Corrupt;
        }
    }
    if (produced > maxOutput) {
        output.clear();
        return TooLarge;
    }
    output.resize(int(produced));
    return Ok;
}

} // namespace danmaku
