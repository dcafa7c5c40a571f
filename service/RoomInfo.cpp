#include "service/RoomInfo.h"
#include "service/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace service {

namespace {

using Json = nlohmann::ordered_json;

bool isEmpty(const Json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array() || value.is_string()) && value.empty())
        || (value.is_string() && value.get_ref<const std::string&>().empty());
}

const Json* child(const Json& value, const char* key)
{
    if (!value.is_object())
        return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::optional<RoomInfo> fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<RoomInfo> readRoomInfo(const QByteArray& answer, QString* error)
{
    const Json json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object())
        return fail(error, QStringLiteral("room info: the answer is not a JSON object"));

    RoomInfo info;
    const Json* message = child(json, "message");
    if (message && message->is_string() && message->get<std::string>() == "房间已加密") {
        info.kind = RoomInfo::Kind::Encrypted;
        return info;
    }
    const Json* data = child(json, "data");
    if (!data)
        return fail(error, QStringLiteral("room info: the answer has no data"));
    if (isEmpty(*data)) {
        info.kind = RoomInfo::Kind::Missing;
        return info;
    }

    const Json* roomInfo = child(*data, "room_info");
    const Json* anchor = child(*data, "anchor_info");
    const Json* baseInfo = anchor ? child(*anchor, "base_info") : nullptr;
    const Json* liveStatus = roomInfo ? child(*roomInfo, "live_status") : nullptr;
    const Json* title = roomInfo ? child(*roomInfo, "title") : nullptr;
    const Json* roomId = roomInfo ? child(*roomInfo, "room_id") : nullptr;
    const Json* uname = baseInfo ? child(*baseInfo, "uname") : nullptr;
    if (!liveStatus || !liveStatus->is_number_integer())
        return fail(error, QStringLiteral("room info: no data.room_info.live_status"));
    if (!title || !title->is_string())
        return fail(error, QStringLiteral("room info: no data.room_info.title"));
    if (!uname || !uname->is_string())
        return fail(error, QStringLiteral("room info: no data.anchor_info.base_info.uname"));
    if (!roomId || !(roomId->is_number_integer() || roomId->is_string()))
        return fail(error, QStringLiteral("room info: no data.room_info.room_id"));

    info.kind = RoomInfo::Kind::Found;
    info.liveStatus = liveStatus->get<int>();
    info.title = QString::fromStdString(title->get<std::string>());
    info.uname = QString::fromStdString(uname->get<std::string>());
    info.roomId = roomId->is_string() ? QString::fromStdString(roomId->get<std::string>())
                                      : QString::number(roomId->get<qint64>());
    return info;
}

} // namespace service
