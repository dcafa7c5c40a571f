#include "danmaku/RoomFeeds.h"

#include "danmaku/remoteThread.h"

#include <QCoreApplication>
#include <algorithm>

namespace danmaku {

namespace {

// A listener may leave, or another join, while something is handed on: the listeners are
// taken as they were, and one that has left since is passed over.
template <typename Signal, typename... Args>
void handOn(const std::vector<QPointer<RoomFeed>>& listeners, Signal signal, const Args&... args)
{
    for (const QPointer<RoomFeed>& feed : listeners) {
        if (feed)
            emit(feed.data()->*signal)(args...);
    }
}

} // namespace

RoomFeed::RoomFeed(RoomFeeds* feeds, const QString& roomId)
    : m_feeds(feeds)
    , m_roomId(roomId)
{ }

RoomFeed::~RoomFeed()
{
    if (m_feeds)
        m_feeds->leave(this);
}

RoomFeeds::RoomFeeds(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<danmaku::Comment>();
}

RoomFeeds::~RoomFeeds()
{
    // Each client stops and waits for its thread as it is destroyed.
    m_rooms.clear();
}

RoomFeeds& RoomFeeds::ofRun()
{
    // A child of the application object, so its threads are ended while Qt still runs,
    // not among the static destructors.
    static QPointer<RoomFeeds> feeds;
    if (!feeds)
        feeds = new RoomFeeds(QCoreApplication::instance());
    return *feeds;
}

std::unique_ptr<RoomFeed> RoomFeeds::subscribe(const QString& roomId)
{
    std::unique_ptr<RoomFeed> feed(new RoomFeed(this, roomId));
    Room& room = m_rooms[roomId];
    room.listeners.push_back(feed.get());
    if (!room.client || !room.client->isRunning())
        startClient(roomId, room);
    return feed;
}

void RoomFeeds::startClient(const QString& roomId, Room& room)
{
    if (room.client) {
        room.client->stop();
        room.client->wait();
    } else {
        // A short room id is an alias the client resolves once, here, for all listeners.
        room.client = std::make_unique<remoteThread>(roomId);
    }
    room.run = ++m_runs;
    const quint64 run = room.run;
    disconnect(room.client.get(), nullptr, this, nullptr);
    connect(
        room.client.get(), &remoteThread::message, this, [this, roomId, run](const QString&, const Comment& comment) {
            handOn(listenersOf(roomId, run), &RoomFeed::comment, roomId, comment);
        });
    connect(
        room.client.get(), &remoteThread::superChat, this, [this, roomId, run](const QString&, const SuperChat& chat) {
            handOn(listenersOf(roomId, run), &RoomFeed::superChat, roomId, chat);
        });
    connect(room.client.get(), &remoteThread::superChatRemoved, this, [this, roomId, run](const QString&, qint64 id) {
        handOn(listenersOf(roomId, run), &RoomFeed::superChatRemoved, roomId, id);
    });
    room.client->start();
}

void RoomFeeds::rejoinAll()
{
    for (auto& [roomId, room] : m_rooms)
        startClient(roomId, room);
}

void RoomFeeds::leave(RoomFeed* feed)
{
    const auto it = m_rooms.find(feed->roomId());
    if (it == m_rooms.end())
        return;
    std::vector<RoomFeed*>& listeners = it->second.listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), feed), listeners.end());
    if (listeners.empty())
        m_rooms.erase(it); // the client stops and waits for its thread
}

std::vector<QPointer<RoomFeed>> RoomFeeds::listenersOf(const QString& roomId, quint64 run) const
{
    const auto it = m_rooms.find(roomId);
    if (it == m_rooms.end() || it->second.run != run)
        return {}; // of a connection that has ended since
    return {it->second.listeners.begin(), it->second.listeners.end()};
}

} // namespace danmaku
