#pragma once

#include "danmaku/Comment.h"
#include "danmaku/SuperChat.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace danmaku {

class RoomFeeds;
class remoteThread;

// One listener's hold on a room's comments: it hands on every viewer comment (and super chat) of its room,
// credited to the room it was made for, from when it is made until it is destroyed, and
// nothing of any other room. Destroying it leaves the room's feed. GUI thread, owned by
// whoever listens (a tile's session, a recording).
class RoomFeed : public QObject
{
    Q_OBJECT

public:
    ~RoomFeed() override;

    QString roomId() const { return m_roomId; }

signals:
    void comment(const QString& roomId, const danmaku::Comment& comment);
    void superChat(const QString& roomId, const danmaku::SuperChat& superChat);
    void superChatRemoved(const QString& roomId, qint64 id);

private:
    friend class RoomFeeds;
    RoomFeed(RoomFeeds* feeds, const QString& roomId);

    QPointer<RoomFeeds> m_feeds;
    const QString m_roomId;
};

// The danmaku connections of the run, one per room whoever listens: every tile that shows
// a room and its recording share it. A room's connection (a remoteThread, on the thread every
// room's connection shares, reconnecting as it does) begins with the room's first RoomFeed and ends when the last one
// is destroyed. Lives on the GUI thread; destroying it ends every connection, and the feeds
// still held then simply fall silent.
class RoomFeeds : public QObject
{
    Q_OBJECT

public:
    explicit RoomFeeds(QObject* parent = nullptr);
    ~RoomFeeds() override;

    // The feeds of this run, ended with the application object.
    static RoomFeeds& ofRun();

    // A hold on roomId's comments. A room whose connection ended for good (its run gave up or
    // found no room to join) is joined afresh, as a tile's new stream always did.
    std::unique_ptr<RoomFeed> subscribe(const QString& roomId);

    // The viewer the rooms are joined as changed (a login, a log-out): every room's connection
    // is made again, so that the server sees the viewer as they are now. The feeds stay.
    void rejoinAll();

private:
    friend class RoomFeed;

    struct Room
    {
        std::unique_ptr<remoteThread> client;
        std::vector<RoomFeed*> listeners;
        quint64 run = 0; // tells this connection's comments from those of an earlier one
    };

    void leave(RoomFeed* feed);
    void startClient(const QString& roomId, Room& room);
    // The listeners of roomId while its connection is run; none for an ended connection.
    std::vector<QPointer<RoomFeed>> listenersOf(const QString& roomId, quint64 run) const;

    std::map<QString, Room> m_rooms;
    quint64 m_runs = 0;
};

} // namespace danmaku
