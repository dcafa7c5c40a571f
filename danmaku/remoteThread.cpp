#include "danmaku/remoteThread.h"

#include "danmaku/PacketCodec.h"
#include "danmaku/PacketDecoder.h"
#include "danmaku/RoomPageLookup.h"
#include "service/Endpoints.h"
#include "service/Report.h"

#include <QMutexLocker>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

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
{
    if (roomID.size() <= 3)
        room = RoomPageLookup::resolve(roomID);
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
}

QString remoteThread::roomID() const
{
    QMutexLocker lock(&roomMutex);
    return room;
}

void remoteThread::stop()
{
    // Thread-safe: ends exec() if it runs, or makes it return at once if the run has not
    // reached it yet.
    quit();
}

void remoteThread::setHeartbeatIntervalForTesting(int ms)
{
    heartbeatIntervalMs = ms;
}

void remoteThread::run()
{
    // The room page and other outside text may have given us any text; only a bare
    // decimal number goes into the join packet.
    const QString roomId = roomID().trimmed();
    if (!isDecimalNumber(roomId)) {
        service::reportError(QStringLiteral("danmaku: room id \"%1\" is not a number; not connecting").arg(roomId));
        return;
    }

    QWebSocket socket;
    socket.setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    QTimer heartbeat;
    heartbeat.setInterval(heartbeatIntervalMs.load());
    QTimer openTimeout;
    openTimeout.setSingleShot(true);
    bool opened = false;

    connect(&openTimeout, &QTimer::timeout, &socket, [&] {
        service::reportError(QStringLiteral("danmaku: could not connect to %1 within %2 s")
                                 .arg(socket.requestUrl().toString())
                                 .arg(kOpenTimeoutMs / 1000));
        socket.abort();
        exit(1);
    });
    connect(&socket, &QWebSocket::connected, &socket, [&] {
        opened = true;
        openTimeout.stop();
        socket.sendBinaryMessage(joinPacket(roomId.toLatin1()));
        heartbeat.start();
    });
    connect(&heartbeat, &QTimer::timeout, &socket, [&] {
        if (socket.sendBinaryMessage(heartbeatPacket()) <= 0)
            heartbeat.stop(); // a failed send ends the heartbeats; no reconnection
    });
    connect(&socket, &QWebSocket::binaryMessageReceived, &socket, [this](const QByteArray& data) {
        const DecodedMessage decoded = decodeMessage(data);
        for (const QString& problem : decoded.problems)
            service::reportLine(problem);
        for (const QString& comment : decoded.comments)
            emit message(comment);
    });
    connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), &socket, [&] {
        if (!opened) {
            service::reportError(QStringLiteral("danmaku: could not connect: ") + socket.errorString());
            exit(1);
        }
    });
    // A closed or broken connection ends the run; there is nothing left to receive and the
    // next heartbeat could not be sent.
    connect(&socket, &QWebSocket::disconnected, &socket, [this] { exit(0); });

    openTimeout.start(kOpenTimeoutMs);
    socket.open(QUrl(service::Endpoints::current().danmaku));
    exec();

    heartbeat.stop();
    socket.disconnect();
    socket.close();
    socket.flush();
}

} // namespace danmaku
