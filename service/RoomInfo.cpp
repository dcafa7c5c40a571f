/*
 * Turns service answers about a room into RoomInfo values, or into the room owner's name. Each
 * room reader parses with parseBoundedJson and checks for the encrypted-room message before
 * anything else. It then treats an empty data as a room that does not exist, and only after that
 * insists on every field it needs. A failure returns nothing and writes the reason to error when
 * one is given.
 */
#include "service/RoomInfo.h"
#include "service/BoundedJson.h"

#include <climits>
#include <nlohmann/json.hpp>

namespace service {

namespace {

using Json = nlohmann::ordered_json;

// Null, {}, [] and "" all count as empty; 0 and false do not.
bool isEmpty(const Json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array() || value.is_string()) && value.empty())
        || (value.is_string() && value.get_ref<const std::string&>().empty());
}

const Json* child(const Json& value, const char* key)
{
    // A value that is not an object, such as an array or a number where an object was expected,
    // gives nullptr, so callers can chain lookups through missing levels.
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

bool isEncryptedAnswer(const Json& json)
{
    // Only this exact message text matches; because the readers check it before data, an encrypted
    // answer is recognised whatever its data holds.
    const Json* message = child(json, "message");
    return message && message->is_string() && message->get_ref<const std::string&>() == "房间已加密";
}

// A whole number above 0, as a number or as decimal text; 0 for anything else.
qint64 positiveId(const Json* value)
{
    if (!value)
        return 0;
    if (value->is_number_integer()) {
        // An unsigned value above LLONG_MAX would turn negative when read as qint64, so it is
        // mapped to 0 first.
        const qint64 number
            = value->is_number_unsigned() && value->get<quint64>() > quint64(LLONG_MAX) ? 0 : value->get<qint64>();
        return number > 0 ? number : 0;
    }
    if (value->is_string()) {
        bool ok = false;
        // Text that is not a whole decimal number, such as "abc", leaves ok false and so gives 0.
        const qint64 number = QString::fromStdString(value->get<std::string>()).toLongLong(&ok);
        return ok && number > 0 ? number : 0;
    }
    return 0;
}

bool isRoomNumber(const Json* value)
{
    // Only an integer or a string passes; a fractional or boolean room_id makes the reader fail.
    return value && (value->is_number_integer() || value->is_string());
}

QString roomNumberText(const Json& value)
{
    // A string id is kept exactly as sent; an integer such as 21452505 becomes its decimal text.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::number(value.get<qint64>());
}

} // namespace

std::optional<RoomInfo> readRoomInfo(const QByteArray& answer, QString* error)
{
    const Json json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object())
        return fail(error, QStringLiteral("room info: the answer is not a JSON object"));

    RoomInfo info;
    // An answer with this message is Encrypted even when it has no data member at all.
    if (isEncryptedAnswer(json)) {
        info.kind = RoomInfo::Kind::Encrypted;
        return info;
    }
    const Json* data = child(json, "data");
    if (!data)
        return fail(error, QStringLiteral("room info: the answer has no data"));
    // An empty data is a result (Missing), while an absent data is a failure.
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
    // Every required field is checked before any is read, so a partial answer never yields a
    // half-filled Found.
    if (!liveStatus || !liveStatus->is_number_integer())
        return fail(error, QStringLiteral("room info: no data.room_info.live_status"));
    if (!title || !title->is_string())
        return fail(error, QStringLiteral("room info: no data.room_info.title"));
    if (!uname || !uname->is_string())
        return fail(error, QStringLiteral("room info: no data.anchor_info.base_info.uname"));
    if (!isRoomNumber(roomId))
        return fail(error, QStringLiteral("room info: no data.room_info.room_id"));

    info.kind = RoomInfo::Kind::Found;
    info.liveStatus = liveStatus->get<int>();
    info.title = QString::fromStdString(title->get<std::string>());
    info.uname = QString::fromStdString(uname->get<std::string>());
    info.roomId = roomNumberText(*roomId);
    // uid is optional: absent, zero, negative or unreadable values all give 0.
    info.uid = positiveId(child(*roomInfo, "uid"));
    return info;
}

std::optional<RoomInfo> readRoomGetInfo(const QByteArray& answer, QString* error)
{
    const Json json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object())
        return fail(error, QStringLiteral("get_info: the answer is not a JSON object"));

    RoomInfo info;
    if (isEncryptedAnswer(json)) {
        info.kind = RoomInfo::Kind::Encrypted;
        return info;
    }
    const Json* code = child(json, "code");
    // Only a negative integer code fails here; a positive code with usable data still reads as
    // found.
    if (code && code->is_number_integer() && code->get<qint64>() < 0)
        return fail(error, QStringLiteral("get_info: the service answered code %1").arg(code->get<qint64>()));
    const Json* data = child(json, "data");
    if (!data)
        return fail(error, QStringLiteral("get_info: the answer has no data"));
    if (isEmpty(*data)) {
        info.kind = RoomInfo::Kind::Missing;
        return info;
    }

    // get_info holds these fields directly under data and names no owner, so uname is left unset.
    const Json* liveStatus = child(*data, "live_status");
    const Json* title = child(*data, "title");
    const Json* roomId = child(*data, "room_id");
    if (!liveStatus || !liveStatus->is_number_integer())
        return fail(error, QStringLiteral("get_info: no data.live_status"));
    if (!title || !title->is_string())
        return fail(error, QStringLiteral("get_info: no data.title"));
    if (!isRoomNumber(roomId))
        return fail(error, QStringLiteral("get_info: no data.room_id"));

    info.kind = RoomInfo::Kind::Found;
    info.liveStatus = liveStatus->get<int>();
    info.title = QString::fromStdString(title->get<std::string>());
    info.roomId = roomNumberText(*roomId);
    info.uid = positiveId(child(*data, "uid"));
    return info;
}

std::optional<QString> readMasterName(const QByteArray& answer, QString* error)
{
    const auto failName = [error](const QString& why) -> std::optional<QString> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Unlike the room readers, this reader has no encrypted or empty-data case: anything without a
    // string data.info.uname fails.
    const Json json = parseBoundedJson(answer);
    if (json.is_discarded() || !json.is_object())
        return failName(QStringLiteral("Master/info: the answer is not a JSON object"));
    const Json* data = child(json, "data");
    const Json* info = data ? child(*data, "info") : nullptr;
    const Json* uname = info ? child(*info, "uname") : nullptr;
    if (!uname || !uname->is_string())
        return failName(QStringLiteral("Master/info: no data.info.uname"));
    return QString::fromStdString(uname->get<std::string>());
}

} // namespace service
