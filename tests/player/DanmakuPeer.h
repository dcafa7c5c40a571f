#pragma once

#include "danmaku/PacketCodec.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

// A danmaku server on 127.0.0.1 for the tile tests: it takes every client's join and answers
// it, notes the room each connection joined, and sends viewer comments down the connections
// of a room. It runs on the thread that made it.
class DanmakuPeer : public QObject
{
    Q_OBJECT
public:
    DanmakuPeer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QWebSocketServer::newConnection, this, &DanmakuPeer::accept);
    }

    QString url() const { return QStringLiteral("ws://127.0.0.1:%1/sub").arg(server.serverPort()); }

    QStringList joins; // the room of every join, in order

    // Connections that joined room and are still open.
    int openConnections(const QString& room) const
    {
        int open = 0;
        for (const Joined& joined : connections)
            open += joined.socket && joined.room == room && joined.socket->state() == QAbstractSocket::ConnectedState;
        return open;
    }

    // A viewer comment, as the live service sends it, to every open connection of room.
    // False when no connection of room is open.
    bool sendComment(const QString& room, const QString& text)
    {
        const QJsonObject body {{QStringLiteral("cmd"), QStringLiteral("DANMU_MSG")},
            {QStringLiteral("info"),
                QJsonArray {QJsonArray {0, 1, 25}, text, QJsonArray {12345678, QStringLiteral("viewer")}}}};
        const QByteArray packet = danmaku::encodePacket(
            danmaku::MessageOperation, danmaku::PlainJsonVersion, QJsonDocument(body).toJson(QJsonDocument::Compact));
        bool sent = false;
        for (const Joined& joined : connections) {
            if (joined.socket && joined.room == room && joined.socket->state() == QAbstractSocket::ConnectedState) {
                joined.socket->sendBinaryMessage(packet);
                sent = true;
            }
        }
        return sent;
    }

private:
    struct Joined
    {
        QPointer<QWebSocket> socket;
        QString room;
    };

    void accept()
    {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            connections << Joined {socket, QString()};
            connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray& packet) { received(socket, packet); });
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void received(QWebSocket* socket, const QByteArray& packet)
    {
        if (packet.size() < danmaku::kHeaderLength)
            return;
        const auto* header = reinterpret_cast<const uchar*>(packet.constData());
        if (qFromBigEndian<quint32>(header + 8) != danmaku::JoinOperation)
            return;
        const QJsonObject join = QJsonDocument::fromJson(packet.mid(danmaku::kHeaderLength)).object();
        const QJsonValue roomid = join.value(QStringLiteral("roomid"));
        const QString room = roomid.isString() ? roomid.toString() : QString::number(qint64(roomid.toDouble()));
        joins << room;
        for (Joined& joined : connections)
            if (joined.socket == socket)
                joined.room = room;
        socket->sendBinaryMessage(
            danmaku::encodePacket(danmaku::JoinReplyOperation, danmaku::HeartbeatVersion, "{\"code\":0}"));
    }

    QWebSocketServer server {QStringLiteral("danmaku peer"), QWebSocketServer::NonSecureMode};
    QList<Joined> connections;
};
