// libFuzzer entry point for the status poller's answers: whatever the service sends as a
// get_by_ids or get_status_info_by_uids answer must be read without crashing, and a status
// answer that is read gives exactly one record per polled room, in the polled order.
#include "cards/LiverRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray answer(reinterpret_cast<const char*>(data), int(size));
    cards::readUidList(answer);
    const QList<qint64> rooms {1, 7001, 7001, 0, -3, 9223372036854775807LL};
    const auto records = cards::readLiverRecords(rooms, answer);
    if (records && !records->isEmpty()) {
        if (records->size() != rooms.size())
            std::abort();
        for (int i = 0; i < rooms.size(); ++i) {
            if (records->at(i).roomId != QString::number(rooms.at(i)))
                std::abort();
        }
    }
    return 0;
}
