#include "danmaku/DanmakuConnection.h"

#include "danmaku/PacketCodec.h"
#include "danmaku/PacketDecoder.h"
#include "service/Endpoints.h"
#include "service/Report.h"
#include "service/RetryPauses.h"
#include "service/ServiceSession.h"

#include <QDateTime>
#include <QWebSocket>
#include <optional>

namespace danmaku {

DanmakuConnection::DanmakuConnection(
    const QString& roomId, int heartbeatMs, qint64 maxMessageBytes, std::shared_ptr<const ClientFlags> runFlags)
    : roomId(roomId)
    , maxMessageBytes(maxMessageBytes)
    , flags(std::move(runFlags))
{
    heartbeat.setInterval(heartbeatMs);
    openTimeout.setSingleShot(true);
    joinReplyTimeout.setSingleShot(true);
    reconnectTimer.setSingleShot(true);
    connect(&heartbeat, &QTimer::timeout, this, [this] {
        if (socket && socket->sendBinaryMessage(heartbeatPacket()) <= 0)
            heartbeat.stop(); // a failed send ends the heartbeats; the drop itself brings the reconnection
    });
    connect(&openTimeout, &QTimer::timeout, this, [this] {
        if (attemptOver)
            return;
        openFailed(QStringLiteral("could not connect to %1 within %2 s")
                       .arg(socket ? socket->requestUrl().toString() : QString())
                       .arg(kOpenTimeoutMs / 1000));
    });
    connect(&joinReplyTimeout, &QTimer::timeout, this, &DanmakuConnection::joinNotTaken);
    connect(&reconnectTimer, &QTimer::timeout, this, [this] {
        if (flags->mayReconnect.load())
            connectNow();
        else
            emit ended(0); // the tile reloaded meanwhile: its next stream starts a new run
    });
}

DanmakuConnection::~DanmakuConnection()
{
    dropSocket();
}

int DanmakuConnection::reconnectDelayMs(int attempt)
{
    return service::retryPauseMs(attempt);
}

void DanmakuConnection::begin()
{
    connectNow();
}

void DanmakuConnection::dropSocket()
{
    if (!socket)
        return;
    socket->disconnect(this);
    socket->abort();
    // Deleted later: this may run inside one of the socket's own signals.
    socket.release()->deleteLater();
}

void DanmakuConnection::connectNow()
{
    dropSocket();
    heartbeat.stop();
    joinReplyTimeout.stop();
    opened = false;
    joinTaken = false;
    attemptOver = false;
    // Asked at every attempt: another client, or an API request, may have moved the run since.
    attemptInCurrentForm = service::ServiceSession::instance().currentForm();

    const QUrl configured(service::Endpoints::current().danmaku);
    if (!attemptInCurrentForm) {
        join = joinPacket(roomId.toLatin1());
        open(configured);
        return;
    }
    // Today's form joins with a fresh token; asking for it waits for the service, so it is
    // asked on the pool.
    struct Answer
    {
        std::optional<service::DanmakuRoute> route;
        QString error;
    };
    const quint64 asked = ++routeAsks;
    waiting.run<Answer>(
        [flags = flags, room = roomId, configured] {
            Answer answer;
            answer.route
                = service::ServiceSession::instance().danmakuRoute(room, configured, flags->keepGoing, &answer.error);
            return answer;
        },
        [this, asked](const Answer& answer) {
            if (asked != routeAsks || !flags->keepGoing.load())
                return;
            if (!answer.route) {
                openFailed(QStringLiteral("no danmaku token for room %1: %2").arg(roomId, answer.error));
                return;
            }
            join = encodePacket(JoinOperation, HeartbeatVersion, answer.route->joinBody);
            open(answer.route->address);
        });
}

void DanmakuConnection::open(const QUrl& address)
{
    socket = std::make_unique<QWebSocket>();
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    connect(socket.get(), &QWebSocket::connected, this, &DanmakuConnection::connected);
    connect(socket.get(), &QWebSocket::binaryMessageReceived, this, &DanmakuConnection::received);
    connect(socket.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this] {
        if (!opened && !attemptOver)
            openFailed(QStringLiteral("could not connect: ") + socket->errorString());
    });
    connect(socket.get(), &QWebSocket::disconnected, this, &DanmakuConnection::lost);
    openTimeout.start(kOpenTimeoutMs);
    socket->open(address);
}

void DanmakuConnection::connected()
{
    opened = true;
    openTimeout.stop();
    socket->sendBinaryMessage(join);
    heartbeat.start();
    joinReplyTimeout.start(kJoinReplyTimeoutMs);
}

void DanmakuConnection::received(const QByteArray& data)
{
    const DecodedMessage decoded = decodeMessage(data, &recentComments);
    if (decoded.joinReplied && !joinTaken) {
        joinTaken = true;
        joinReplyTimeout.stop();
        attempt = 0;
    }
    for (const QString& problem : decoded.problems)
        service::report(service::Severity::Handled, problem);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (Comment received : decoded.comments) {
        received.receivedMs = now;
        emit comment(received);
    }
    for (SuperChat chat : decoded.superChats) {
        chat.receivedMs = now;
        emit superChat(chat);
    }
    for (const qint64 id : decoded.removedSuperChats)
        emit superChatRemoved(id);
}

void DanmakuConnection::joinNotTaken()
{
    const QString why = QStringLiteral("the server did not take the join within %1 s").arg(kJoinReplyTimeoutMs / 1000);
    if (movedToCurrentForm(why))
        return;
    // A server that keeps the connection open but never takes the join sends nothing on it,
    // not even heartbeat replies: it is a lost connection, opened again like any other.
    attemptOver = true;
    heartbeat.stop();
    service::report(service::Severity::Handled, QStringLiteral("danmaku: room %1: %2").arg(roomId, why));
    scheduleReconnect();
}

bool DanmakuConnection::movedToCurrentForm(const QString& why)
{
    if (attemptInCurrentForm || !service::ServiceSession::instance().classicJoinRefused(why))
        return false;
    attemptOver = true;
    service::report(
        service::Severity::Handled, QStringLiteral("danmaku: room %1: %2; joining in today's form").arg(roomId, why));
    // Dropped first, so that its closing does not count as a lost connection.
    dropSocket();
    QTimer::singleShot(0, this, &DanmakuConnection::connectNow);
    return true;
}

void DanmakuConnection::lost()
{
    if (attemptOver)
        return;
    attemptOver = true;
    heartbeat.stop();
    joinReplyTimeout.stop();
    openTimeout.stop();
    if (!opened) {
        openFailed(QStringLiteral("could not connect: ") + (socket ? socket->errorString() : QString()));
        return;
    }
    if (!joinTaken && movedToCurrentForm(QStringLiteral("the server closed the connection after the join")))
        return;
    scheduleReconnect();
}

void DanmakuConnection::openFailed(const QString& why)
{
    attemptOver = true;
    openTimeout.stop();
    dropSocket();
    // Also when the run's first connection cannot be opened: the stream plays on, and its
    // comments must come back once the server takes connections again.
    service::report(service::Severity::Handled, QStringLiteral("danmaku: room %1: %2").arg(roomId, why));
    scheduleReconnect();
}

void DanmakuConnection::scheduleReconnect()
{
    dropSocket();
    if (!flags->keepGoing.load())
        return;
    if (!flags->mayReconnect.load()) {
        emit ended(0);
        return;
    }
    const int delay = reconnectDelayMs(attempt++);
    service::report(service::Severity::Handled,
        QStringLiteral("danmaku: room %1: connection lost; connecting again in %2 s").arg(roomId).arg(delay / 1000));
    reconnectTimer.start(delay);
}

} // namespace danmaku
