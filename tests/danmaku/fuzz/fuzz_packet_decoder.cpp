// libFuzzer entry point for the danmaku message decoder: every byte string a server could
// send must decode without crashing, hanging or leaking.
#include "danmaku/PacketDecoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray message = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const danmaku::DecodedMessage decoded = danmaku::decodeMessage(message);
    // Touch the results so that nothing is optimised away.
    volatile qsizetype total = 0;
    for (const QString& comment : decoded.comments)
        total = total + comment.size();
    return 0;
}
