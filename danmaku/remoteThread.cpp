/*
 * remoteThread is the owner-side face of a ClientRun that lives on the connections' thread. start
 * makes a run with fresh flags and a fresh RunEnd, then queues its begin. The run resolves a short
 * alias if needed, checks that the id is a decimal number, opens a DanmakuConnection, and relays
 * its signals with the room id, queued back to the owner's signals. stop clears keepGoing and
 * disposes of the run; wait blocks on RunEnd until the run marks it, from finish or from its
 * destructor. Room is shared between the owner and its runs under Room's mutex.
 */
#include "danmaku/remoteThread.h"

#include "danmaku/ConnectionThread.h"
#include "danmaku/RoomPageLookup.h"
#include "service/Report.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QWaitCondition>

namespace danmaku {

namespace {

// Only 1 to 20 ASCII digits pass; "", " 5", "+5" and full-width digits are rejected.
bool isDecimalNumber(const QString& text)
{
    if (text.isEmpty() || text.size() > 20)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

// The client's room id, shared with the lookup that may replace it.
struct remoteThread::Room
{
    mutable QMutex mutex;
    QString id;
    // Set by the constructor, consumed by start, and cleared by set, so an id given through
    // setRoomID is never looked up.
    bool aliasToResolve = false;

    QString get() const
    {
        QMutexLocker lock(&mutex);
        return id;
    }
    void set(const QString& roomId)
    {
        QMutexLocker lock(&mutex);
        id = roomId;
        aliasToResolve = false;
    }
};

// Tells the owner, on whichever thread it waits, that a run is over.
struct remoteThread::RunEnd
{
    mutable QMutex mutex;
    QWaitCondition over;
    bool ended = false;

    void mark()
    {
        QMutexLocker lock(&mutex);
        ended = true;
        over.wakeAll();
    }
    bool endedNow() const
    {
        QMutexLocker lock(&mutex);
        return ended;
    }
    bool waitFor(unsigned long ms)
    {
        QMutexLocker lock(&mutex);
        // ULONG_MAX means waiting with no deadline.
        QDeadlineTimer deadline(ms == ULONG_MAX ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(qint64(ms)));
        while (!ended) {
            // wait returns false only at the deadline; the flag, read again under the mutex,
            // decides the result, and the loop absorbs spurious wakeups.
            if (!over.wait(&mutex, deadline))
                return ended;
        }
        return true;
    }
};

// One run of a client, on the connections' thread: the room's alias looked up if it is one,
// then the connection for as long as the run goes on. Destroyed by its client.
class ClientRun : public QObject
{
    Q_OBJECT

public:
    ClientRun(std::shared_ptr<remoteThread::Room> room, bool resolveAlias, int heartbeatMs,
        std::shared_ptr<ClientFlags> flags, std::shared_ptr<remoteThread::RunEnd> end)
        : room(std::move(room))
        , resolveAlias(resolveAlias)
        , heartbeatMs(heartbeatMs)
        , flags(std::move(flags))
        , end(std::move(end))
    { }

    ~ClientRun() override
    {
        // The connection is gone before end is marked, so a waiter that sees the run ended never
        // races a live connection.
        flags->keepGoing = false;
        connection.reset();
        end->mark();
    }

    void begin()
    {
        // stop came before begin ran: the run ends without connecting.
        if (!flags->keepGoing.load()) {
            finish();
            return;
        }
        if (!resolveAlias) {
            joinRoom(room->get());
            return;
        }
        // The room page waits for the service: asked on the pool. The id it gives is the
        // client's from then on, also when the run is stopped meanwhile.
        waiting.run<QString>(
            [room = room] {
                const QString resolved = RoomPageLookup::resolve(room->get());
                // set also clears aliasToResolve, so a later start joins the resolved id directly.
                room->set(resolved);
                return resolved;
            },
            [this](const QString& resolved) { joinRoom(resolved); });
    }

signals:
    void comment(const QString& roomId, const danmaku::Comment& comment);
    void superChat(const QString& roomId, const danmaku::SuperChat& superChat);
    void superChatRemoved(const QString& roomId, qint64 id);

private:
    void joinRoom(const QString& given)
    {
        // Checked again because stop may come while the lookup is running.
        if (!flags->keepGoing.load()) {
            finish();
            return;
        }
        // The room page and other outside text may have given us any text; only a bare
        // decimal number goes into the join packet.
        const QString roomId = given.trimmed();
        if (!isDecimalNumber(roomId)) {
            service::report(service::Severity::Unhandled,
                QStringLiteral("danmaku: room id \"%1\" is not a number; not connecting").arg(roomId));
            finish();
            return;
        }
        // The connection shares flags, so stop's keepGoing = false reaches it without a queued
        // call.
        connection = std::make_unique<DanmakuConnection>(roomId, heartbeatMs, remoteThread::kMaxMessageBytes, flags);
        connect(connection.get(), &DanmakuConnection::comment, this,
            [this, roomId](const Comment& received) { emit comment(roomId, received); });
        connect(connection.get(), &DanmakuConnection::superChat, this,
            [this, roomId](const SuperChat& chat) { emit superChat(roomId, chat); });
        connect(connection.get(), &DanmakuConnection::superChatRemoved, this,
            [this, roomId](qint64 id) { emit superChatRemoved(roomId, id); });
        connect(connection.get(), &DanmakuConnection::ended, this, &ClientRun::finish);
        connection->begin();
    }

    void finish()
    {
        // Possibly inside one of the connection's own signals.
        if (connection)
            connection.release()->deleteLater();
        end->mark();
    }

    const std::shared_ptr<remoteThread::Room> room;
    const bool resolveAlias;
    const int heartbeatMs;
    const std::shared_ptr<ClientFlags> flags;
    const std::shared_ptr<remoteThread::RunEnd> end;
    std::unique_ptr<DanmakuConnection> connection;
    WaitingCalls waiting {this};
};

remoteThread::remoteThread(const QString& roomID, QObject* parent)
    : QObject(parent)
    , room(std::make_shared<Room>())
{
    qRegisterMetaType<danmaku::Comment>();
    qRegisterMetaType<danmaku::SuperChat>();
    room->id = roomID;
    // An id of at most 3 characters counts as an alias to look up: "21" is resolved first, while
    // "21452505" is joined as is.
    room->aliasToResolve = roomID.size() <= 3;
}

remoteThread::~remoteThread()
{
    stop();
    wait();
}

void remoteThread::setRoomID(const QString& roomID)
{
    room->set(roomID);
}

QString remoteThread::roomID() const
{
    return room->get();
}

void remoteThread::start()
{
    QMutexLocker lock(&runMutex);
    // A run still going makes start do nothing; a run that has ended is deleted later and
    // replaced.
    if (end && !end->endedNow())
        return;
    if (ClientRun* over = std::exchange(run, nullptr))
        over->deleteLater();
    bool resolveAlias = false;
    {
        QMutexLocker roomLock(&room->mutex);
        // The exchange means an alias is looked up only on the first start after it was set.
        resolveAlias = std::exchange(room->aliasToResolve, false);
    }
    threads = &ConnectionThread::ofRun();
    // Each run gets its own flags and RunEnd, so clearing the old run's flags cannot stop the new
    // one, and waiters on the old end are not confused by the new run.
    flags = std::make_shared<ClientFlags>();
    end = std::make_shared<RunEnd>();
    run = new ClientRun(room, resolveAlias, heartbeatIntervalMs.load(), flags, end);
    run->moveToThread(threads->connections());
    // Queued connections deliver the relayed signals on the owner's thread, not on the
    // connections' thread.
    connect(run, &ClientRun::comment, this, &remoteThread::message, Qt::QueuedConnection);
    connect(run, &ClientRun::superChat, this, &remoteThread::superChat, Qt::QueuedConnection);
    connect(run, &ClientRun::superChatRemoved, this, &remoteThread::superChatRemoved, Qt::QueuedConnection);
    // Queued so that begin runs on the connections' thread after moveToThread.
    QMetaObject::invokeMethod(run, &ClientRun::begin, Qt::QueuedConnection);
}

void remoteThread::stop()
{
    QMutexLocker lock(&runMutex);
    // keepGoing is cleared before the run pointer goes, so the connection stops even when the
    // run's deletion is deferred.
    if (flags)
        flags->keepGoing = false;
    ClientRun* over = std::exchange(run, nullptr);
    if (!over)
        return;
    if (threads && threads->running())
        over->deleteLater();
    else
        delete over; // the run's end has stopped the connections' thread: nothing else touches it
}

bool remoteThread::wait(unsigned long ms)
{
    std::shared_ptr<RunEnd> current;
    {
        QMutexLocker lock(&runMutex);
        // The shared end is copied under the lock and waited on outside it, so start and stop are
        // not blocked by a waiter, and the waited RunEnd outlives a replacement run.
        current = end;
    }
    // With no run ever started there is nothing to wait for, so this returns true at once.
    return !current || current->waitFor(ms);
}

bool remoteThread::isRunning() const
{
    QMutexLocker lock(&runMutex);
    // Before the first start, isRunning and isFinished are both false.
    return end && !end->endedNow();
}

bool remoteThread::isFinished() const
{
    QMutexLocker lock(&runMutex);
    return end && end->endedNow();
}

void remoteThread::setHeartbeatIntervalForTesting(int ms)
{
    heartbeatIntervalMs = ms;
}

void remoteThread::endReconnection()
{
    QMutexLocker lock(&runMutex);
    // Only the current run's flags change; a later start makes fresh flags.
    if (flags)
        flags->mayReconnect = false;
}

} // namespace danmaku

#include "remoteThread.moc"
