#pragma once

#include <QByteArray>
#include <algorithm>

namespace danmaku {

// How one step of a streaming decoder ended.
enum class DecodeStep { Finished, NeedsOutput, Failed };
enum class DecodeEnd { Ok, Corrupt, TooLarge };

// Runs a streaming decoder into output, growing the buffer as it fills and never past
// maxOutput + 1 bytes, so that a compression bomb is found out before it costs more memory
// than the cap. step(out, room, produced) decodes into out (room bytes free), adds what it
// wrote to produced and says how it ended. Batches inflate to about six times their size;
// starting above that saves growing (and copying) the buffer for nearly every batch.
template <typename Step>
DecodeEnd decodeGrowing(qsizetype inputSize, qsizetype maxOutput, QByteArray& output, Step step)
{
    qsizetype capacity = std::min<qsizetype>(std::max<qsizetype>(inputSize * 8, 4096), maxOutput + 1);
    output.resize(int(capacity));
    qsizetype produced = 0;
    for (;;) {
        if (produced == capacity) {
            if (capacity > maxOutput) {
                output.clear();
                return DecodeEnd::TooLarge;
            }
            capacity = std::min<qsizetype>(capacity * 2, maxOutput + 1);
            output.resize(int(capacity));
        }
        const DecodeStep status = step(output.data() + produced, capacity - produced, produced);
        if (status == DecodeStep::Finished)
            break;
        if (status == DecodeStep::Failed) {
            output.clear();
            return DecodeEnd::Corrupt;
        }
    }
    if (produced > maxOutput) {
        output.clear();
        return DecodeEnd::TooLarge;
    }
    output.resize(int(produced));
    return DecodeEnd::Ok;
}

} // namespace danmaku
