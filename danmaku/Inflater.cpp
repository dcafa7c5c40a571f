/*
 * Wraps one zlib inflate stream. The constructor initialises the stream once, and the destructor
 * ends it only if that succeeded. Each inflate call resets the stream, hands it the whole input at
 * once, and lets decodeGrowing pull output through a callback. The callback turns zlib's statuses
 * into decode steps.
 */
#include "danmaku/Inflater.h"

#include "danmaku/GrowingOutput.h"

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
    // Resetting lets one Inflater serve every batch of a message. A failed init makes every call
    // Corrupt.
    if (!initialised || inflateReset(&stream) != Z_OK)
        return Corrupt;
    // avail_in is a 32-bit uInt, so a larger size could not be handed to zlib in one go.
    if (size <= 0 || size > qsizetype(UINT_MAX))
        return Corrupt;

    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);

    const DecodeEnd end
        = decodeGrowing(size, maxOutput, output, [this](char* out, qsizetype room, qsizetype& produced) {
              stream.next_out = reinterpret_cast<Bytef*>(out);
              stream.avail_out = uInt(room);
              const int status = ::inflate(&stream, Z_NO_FLUSH);
              // This adds only what this call wrote: for example, room 4096 with avail_out 1000
              // left adds 3096.
              produced += room - qsizetype(stream.avail_out);
              if (status == Z_STREAM_END)
                  return DecodeStep::Finished;
              // A buffer error with output room left means the input ended before the stream did.
              if (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0))
                  return DecodeStep::NeedsOutput;
              return DecodeStep::Failed;
          });
    return end == DecodeEnd::Ok ? Ok : end == DecodeEnd::TooLarge ? TooLarge : Corrupt;
}

} // namespace danmaku
