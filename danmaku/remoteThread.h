#pragma once

#include "danmaku/Comment.h"
#include "danmaku/DanmakuConnection.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <climits>
#include <memory>

namespace danmaku {

class ClientRun;
class ConnectionThread;

// The danmaku client of one room. A run of it is a connection to the danmaku server for the
// room (see DanmakuConnection) on the thread every room's connection shares (see
// ConnectionThread): it joins the room, sends a heartbeat every 30 s (the first 30 s after
// the join), decodes every message and emits the text of each viewer comment through
// `message` (and each super chat through `superChat`), in order, on the thread the client
// lives on, with the room it joined. A dropped
// connection is opened again with growing pauses while the run goes on. The run's RoomFeeds
// holds one per room that anyone listens to.
//
// Owner side (the thread the client lives on): setRoomID, then start(); stop() then wait()
// to end a run; endReconnection() to let the open connection be the last. Destroying a
// running client stops it and waits.
class remoteThread : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeartbeatIntervalMs = 30000;
    static constexpr int kOpenTimeoutMs = DanmakuConnection::kOpenTimeoutMs;
    static constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

    // A room id of at most 3 characters is an alias: it is replaced by the id that the room
    // page names (off the client's thread when it starts, within a shared budget, see
    // RoomPageLookup).
    explicit remoteThread(const QString& roomID, QObject* parent = nullptr);
    ~remoteThread() override;

    // Replaces the room id for the next run; no lookup.
    void setRoomID(const QString& roomID);
    QString roomID() const;

    // Begins a run unless one is under way.
    void start();
    // Ends a running client at once: the connection is closed. Safe from any thread; follow
    // with wait().
    void stop();
    // True once the run has ended (or none was begun), waiting up to ms for it.
    bool wait(unsigned long ms = ULONG_MAX);
    bool isRunning() const;
    bool isFinished() const;

    // No further reconnection until the next start(): the tile moved on (a reload); the
    // connection that is open stays until it drops or the tile stops the client. Safe from
    // any thread.
    void endReconnection();

    // Test seam: a shorter heartbeat interval for the next run.
    void setHeartbeatIntervalForTesting(int ms);

    struct Room;
    struct RunEnd;

signals:
    void message(const QString& roomId, const danmaku::Comment& comment);
    void superChat(const QString& roomId, const danmaku::SuperChat& superChat);
    void superChatRemoved(const QString& roomId, qint64 id);

private:
    const std::shared_ptr<Room> room;
    std::atomic<int> heartbeatIntervalMs {kHeartbeatIntervalMs};
    mutable QMutex runMutex;
    ClientRun* run = nullptr; // lives on the connections' thread
    QPointer<ConnectionThread> threads;
    std::shared_ptr<ClientFlags> flags;
    std::shared_ptr<RunEnd> end;
};

} // namespace danmaku
