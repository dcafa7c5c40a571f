#pragma once

#include "service/HttpRequest.h"
#include "service/RoomInfo.h"

#include <QString>
#include <QThread>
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

// One room's askRoomInfo on a thread of its own, so that whoever asks (a tile, on the GUI
// thread) never waits for the service: finished() tells that info() and error() hold the
// answer. The whole of it, with the fallback and whatever the service session fetches on the
// way, is bounded: done within wholeMs of start(), no answer larger than maxBytes, no request
// silent for longer than silenceMs. stop() abandons it; the thread then ends within a poll of
// its requests and the answer says "stopped". Made and read on the asking thread; its
// destructor stops the work and waits for the thread to end.
class RoomInfoAsk : public QThread
{
    Q_OBJECT
public:
    RoomInfoAsk(const QString& roomId, int silenceMs, int wholeMs, qint64 maxBytes, QObject* parent = nullptr);
    ~RoomInfoAsk() override;

    QString roomId() const { return m_roomId; }
    void stop() { m_keepGoing = false; }
    bool stopped() const { return !m_keepGoing.load(); }
    // Once finished: what the service said of the room, or nothing and why.
    const std::optional<RoomInfo>& info() const { return m_info; }
    QString error() const { return m_error; }

protected:
    void run() override;

private:
    const QString m_roomId;
    const int m_silenceMs;
    const int m_wholeMs;
    const qint64 m_maxBytes;
    std::atomic<bool> m_keepGoing {true};
    std::optional<RoomInfo> m_info;
    QString m_error;
};

} // namespace service
