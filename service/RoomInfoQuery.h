#pragma once

#include "service/HttpRequest.h"
#include "service/RoomInfo.h"

#include <QString>
#include <atomic>
#include <optional>

namespace service {

// Asks the live service about one room, through the service session: getInfoByRoom first.
// Today's service may refuse that one even with cookie and signature; when it still answers a
// refusal (code -352 or -412, or HTTP 412) after the session's own repeat in today's form, the
// room is asked of get_info (room number, uid, title, live status) and the streamer's name of
// Master/info with the uid get_info gave. A Master/info that fails leaves the name empty and
// keeps the room. Every request waits at most timeoutMs (see HttpRequest.h) and stops once
// keepGoing, when given, is false; there are at most the two requests of getInfoByRoom and the
// two of the fallback, besides the cookie, keys and token the session may fetch.
// Nothing, and the reason in error, when no answer tells about the room.
std::optional<RoomInfo> askRoomInfo(const QString& roomId, int timeoutMs = kWorkerTimeoutMs,
    const std::atomic<bool>* keepGoing = nullptr, QString* error = nullptr);

} // namespace service
