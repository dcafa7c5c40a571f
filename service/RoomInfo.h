#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace service {

// What the room info answer (getInfoByRoom) says about one room.
struct RoomInfo
{
    enum class Kind {
        Found, // the fields below are filled from data.room_info and data.anchor_info
        Encrypted, // message "房间已加密": the service will not tell
        Missing, // data empty or null: no such room
    };

    Kind kind = Kind::Missing;
    QString title; // data.room_info.title
    QString uname; // data.anchor_info.base_info.uname, as sent
    QString roomId; // data.room_info.room_id as decimal text (the long room number)
    int liveStatus = 0; // data.room_info.live_status
};

// Reads a room info answer in the answer's own key order. Nothing (and the reason in
// error) for an answer that is not JSON, has no data key, or lacks a field read above.
std::optional<RoomInfo> readRoomInfo(const QByteArray& answer, QString* error = nullptr);

} // namespace service
