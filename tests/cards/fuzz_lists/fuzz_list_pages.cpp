// libFuzzer entry point for the readers of the pages and answers the add-room lists and the
// donor list are filled from, and of the room info answers and the area page whose token
// today's hot lists carry: any bytes a server could send are read without crashing,
// hanging or leaking, and whatever is read keeps the shape the tables and requests rely on.
#include "cards/RoomListPages.h"
#include "service/AccessId.h"
#include "service/RoomInfo.h"
#include "support/DonorList.h"

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));

    if (const auto rows = cards::readHotListPage(bytes)) {
        for (const auto& row : *rows)
            check(row.size() == 3);
    }
    if (const auto mids = cards::readFollowingsPage(bytes)) {
        if (const auto rows = cards::readFollowedRooms(bytes, *mids)) {
            check(rows->size() <= mids->size());
            for (const auto& row : *rows)
                check(row.size() == 3);
        }
    }
    if (const auto lines = cards::readStreamerListPage(bytes)) {
        for (const QString& line : *lines)
            check(line.endsWith(QLatin1Char('\n')) && line.count(QLatin1Char('\n')) >= 1);
    }
    if (const auto donors = support::readDonorPage(bytes)) {
        check(!donors->isEmpty());
        const auto ordered = support::donorTableOrder(*donors);
        check(ordered.size() == donors->size());
        for (const auto& donor : ordered)
            (void)donor.value();
    }
    if (const auto token = service::readAccessId(bytes)) {
        check(!token->isEmpty() && token->size() <= service::kMaxAccessIdLength);
        check(std::all_of(token->begin(), token->end(), service::isAccessIdCharacter));
        // The render data script holds the token URL-encoded: only there may it differ from the bytes.
        check(bytes.contains(*token) || bytes.contains("__RENDER_DATA__"));
    }
    for (const auto& info : {service::readRoomInfo(bytes), service::readRoomGetInfo(bytes)}) {
        if (info)
            check(info->uid >= 0 && (info->kind == service::RoomInfo::Kind::Found || info->title.isEmpty()));
    }
    if (const auto room = service::readRoomGetInfo(bytes))
        check(room->uname.isEmpty());
    if (const auto name = service::readMasterName(bytes))
        (void)name->size();
    return 0;
}
