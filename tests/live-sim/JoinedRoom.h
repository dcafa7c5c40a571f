#pragma once

#include "danmaku/PacketCodec.h"

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QUrl>
#include <QWebSocket>

// A bare client of the simulator's danmaku server: it joins one room in the classic form and
// keeps every binary message it is sent, the join reply first.
class JoinedRoom
{
public:
    // True once the connection is open and the join went out.
    bool join(const QString& wsUrl, const QByteArray& roomId)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) { messages << m; });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(wsUrl));
        if (!connected.wait(10000))
            return false;
        return socket.sendBinaryMessage(danmaku::joinPacket(roomId)) > 0;
    }

    QWebSocket socket;
    QList<QByteArray> messages;
};
