#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace service {

// What the room info answer (getInfoByRoom), or get_info with Master/info where today's
// service refuses it, says about one room.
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
    qint64 uid = 0; // the streamer's uid where the answer gives it as a whole number above 0, else 0
};

// Reads a room info answer in the answer's own key order. Nothing (and the reason in
// error) for an answer that is not JSON, has no data key, or lacks a field read above.
std::optional<RoomInfo> readRoomInfo(const QByteArray& answer, QString* error = nullptr);

// Reads a get_info answer (room/v1/Room/get_info): data.room_id, data.uid, data.title and
// data.live_status; uname stays empty (Master/info tells it). Encrypted and Missing as above
// (data empty, null or a list: no such room, which get_info answers with code 1); a negative
// code (a refusal) and the same damage as above give nothing and the reason in error. A uid
// that is not a whole number above 0 is left at 0.
std::optional<RoomInfo> readRoomGetInfo(const QByteArray& answer, QString* error = nullptr);

// The streamer's name in a Master/info answer (live_user/v1/Master/info): data.info.uname as
// sent. Nothing (and the reason in error) for an answer that is not JSON or lacks it.
std::optional<QString> readMasterName(const QByteArray& answer, QString* error = nullptr);

} // namespace service
