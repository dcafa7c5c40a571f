#pragma once

#include "danmaku/DanmakuConnection.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>

namespace danmaku {

// The danmaku client of one room: a worker thread with its own event loop and WebSocket
// connection to the danmaku server for the room (see DanmakuConnection). It joins the room,
// sends a heartbeat every 30 s (the first 30 s after the join), decodes every message and
// emits the text of each viewer comment through `message`, queued to the GUI thread in order,
// with the room it joined. A dropped connection is opened again with growing pauses while the
// run goes on. The run's RoomFeeds holds one per room that anyone listens to.
//
// Owner side: setRoomID, then start(); stop() then wait() to end a run; endReconnection()
// to let the open connection be the last. Destroying a running client stops it and waits.
class remoteThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kHeartbeatIntervalMs = 30000;
    static constexpr int kOpenTimeoutMs = DanmakuConnection::kOpenTimeoutMs;
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

    // A room id of at most 3 characters is an alias: it is replaced by the id that the room
    // page names (on the client's thread when it starts, within a shared budget, see
    // RoomPageLookup).
    explicit remoteThread(const QString& roomID, QObject* parent = nullptr);
    ~remoteThread() override;

    // Replaces the room id for the next run; no lookup.
    void setRoomID(const QString& roomID);
    QString roomID() const;

    // Ends a running client at once: the connection is closed and the thread's loop ends.
    // Safe from any thread; follow with wait().
    void stop();

    // No further reconnection until the next stop(): the tile moved on (a reload); the
    // connection that is open stays until it drops or the tile stops the client. Safe from
    // any thread.
    void endReconnection();

    // Test seam: a shorter heartbeat interval for the next run.
    void setHeartbeatIntervalForTesting(int ms);

signals:
    void message(const QString& roomId, const danmaku::Comment& comment);

protected:
    void run() override;

private:
    mutable QMutex roomMutex;
    QString room;
    std::atomic<int> heartbeatIntervalMs {kHeartbeatIntervalMs};
    std::atomic<bool> aliasToResolve;
    std::atomic<bool> keepGoing {false};
    std::atomic<bool> mayReconnect {true};
};

} // namespace danmaku
