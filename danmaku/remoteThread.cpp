#include "danmaku/remoteThread.h"

#include "danmaku/DanmakuConnection.h"
#include "danmaku/RoomPageLookup.h"
#include "service/Report.h"

#include <QMutexLocker>
#include <QTimer>

namespace danmaku {

namespace {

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

remoteThread::remoteThread(const QString& roomID, QObject* parent)
    : QThread(parent)
    , room(roomID)
    , aliasToResolve(roomID.size() <= 3)
{
    qRegisterMetaType<danmaku::Comment>();
}

remoteThread::~remoteThread()
{
    stop();
    wait();
}

void remoteThread::setRoomID(const QString& roomID)
{
    QMutexLocker lock(&roomMutex);
    room = roomID;
    aliasToResolve = false;
}

QString remoteThread::roomID() const
{
    QMutexLocker lock(&roomMutex);
    return room;
}

void remoteThread::stop()
{
    // Thread-safe: ends a wait for the service, ends exec() if it runs, or makes the run
    // return at once if it has not begun yet.
    keepGoing = false;
    // The tile stops its client before every new run: that run may reconnect again (the
    // flag is given back here rather than when the run begins, so that a reload coming
    // between start() and the run's first step is not lost).
    mayReconnect = true;
    requestInterruption();
    quit();
}

void remoteThread::setHeartbeatIntervalForTesting(int ms)
{
    heartbeatIntervalMs = ms;
}

void remoteThread::endReconnection()
{
    mayReconnect = false;
}

void remoteThread::run()
{
    // Raised before the stop request is looked at, so that a stop made at any moment after
    // start() is seen either here or by the wait it ends.
    keepGoing = true;
    if (isInterruptionRequested())
        return;

    // The room page and other outside text may have given us any text; only a bare
    // decimal number goes into the join packet.
    // A short room number is resolved here rather than where the client is made: that is the
    // GUI thread, which must not wait for the room page.
    if (aliasToResolve.exchange(false)) {
        const QString resolved = RoomPageLookup::resolve(roomID());
        setRoomID(resolved);
        if (isInterruptionRequested())
            return;
    }
    const QString roomId = roomID().trimmed();
    if (!isDecimalNumber(roomId)) {
        service::report(service::Severity::Unhandled,
            QStringLiteral("danmaku: room id \"%1\" is not a number; not connecting").arg(roomId));
        return;
    }

    DanmakuConnection connection(roomId, heartbeatIntervalMs.load(), kMaxMessageBytes, {keepGoing, mayReconnect});
    connect(
        &connection, &DanmakuConnection::comment, this,
        [this, roomId](const Comment& comment) { emit message(roomId, comment); }, Qt::DirectConnection);
    connect(
        &connection, &DanmakuConnection::ended, this, [this](int code) { exit(code); }, Qt::DirectConnection);
    QTimer::singleShot(0, &connection, &DanmakuConnection::begin);
    exec();
}

} // namespace danmaku
