#pragma once

#include "SimState.h"

#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace livesim {

// The danmaku WebSocket server: takes the join packet, answers heartbeats, and pushes each
// joined room's scenario comments at the room's rate, as plain packets and as compressed
// batches (zlib, or brotli for a client that joined with protover 3), each comment twice in a
// room whose comments are mirrored. In "current" mode a
// join without a key handed out by getDanmuInfo for that room is closed at once. With the
// login model on (an "account" in the scenario), a guest (a join without a logged-in user's
// uid and key) is told so once and sees every other viewer's name masked and uid 0.
// Applies the scenario's faults on its path: a refused handshake, a join never answered or
// cut off mid-packet, and bad messages in place of comments. Takes the connections itself,
// so that it can refuse a handshake before the WebSocket server sees it.
// Logs every message it receives. Lives on the simulator's one thread.
class DanmakuServer : public QObject
{
    Q_OBJECT

public:
    DanmakuServer(SimState& state, QObject* parent = nullptr);
    ~DanmakuServer() override;

    bool listen(quint16 port);
    quint16 port() const;

    // {"roomId": .., "texts": [..], "batch": false, "cmd": "DANMU_MSG"}: sent now to the room.
    void pushComments(const Json& request);
    // A super chat, in the service's form, to every client of the room; and its removal.
    void pushSuperChat(const Json& request);
    void removeSuperChats(const Json& request);
    // {"roomId": .. (all rooms when absent), "hex": ".." or "base64": ".."}: sent as one message.
    void pushRaw(const Json& request);
    // Closes every connection joined to the room.
    void closeRoom(const QString& roomId);
    // [{"room", "uid", "loggedIn", "namesMasked"}] for every open connection.
    Json connections() const;

private:
    struct Client
    {
        QWebSocket* socket = nullptr;
        QString path;
        QString room;
        bool hung = false; // a join fault: nothing is answered any more
        QTimer* timer = nullptr;
        int next = 0;
        int tick = 0;
        int protover = 0; // from the join: 3 gets brotli batches, anything else zlib
        qint64 uid = 0; // from the join
        bool loggedIn = false; // joined with a uid and a key handed to that uid's session
        bool namesMasked = false; // a guest while the login model was on, at its join
    };

    QByteArray batchFor(const Client* client, const QByteArray& packets) const;

    void handshake(QTcpSocket* socket);
    void accept();
    // Applies a join fault; true when the join must not be answered.
    bool joinFault(Client* client, const QString& room);
    // The bad message a message fault puts in place of this tick's comments; empty when none.
    QByteArray messageFault(const Client* client);
    void received(Client* client, const QByteArray& message, bool binary);
    // Whether the join makes the client a logged-in viewer or a guest, and what a guest sees.
    void takeJoin(Client* client, const QByteArray& joinBody);
    void startComments(Client* client);
    void sendCommand(const QString& roomId, const Json& body, bool batch);
    void commentTick(Client* client);
    QList<Client*> clientsOf(const QString& roomId) const;
    // Whether the room's comments come twice ("comments": {"mirror": true}).
    bool mirrored(const QString& roomId);

    SimState& m_state;
    QTcpServer* m_listener;
    QWebSocketServer* m_server;
    QList<Client*> m_clients;
};

// One DANMU_MSG packet body in the service's shape. A mirrored comment (one the service
// also sends as DANMU_MSG_MIRROR) says so in the JSON text of info[0][15].extra.
// A masked comment (one for a guest) shows the sender as uid 0 and the name's first character
// followed by "***".
QByteArray commentBody(const QString& text, qint64 uid, const QString& name, qint64 nowMs,
    const QString& cmd = QStringLiteral("DANMU_MSG"), bool mirrored = false, bool masked = false);
// The packets of one comment: its packet, and for a mirrored DANMU_MSG the same comment's
// DANMU_MSG_MIRROR packet right after it.
QByteArray commentPackets(const QString& text, qint64 uid, const QString& name, qint64 nowMs, const QString& cmd,
    bool mirrored, bool masked = false);
// The notice a guest gets right after its join reply: names are hidden from it.
QByteArray loginNoticePacket();
// Packets packed into one version-2 packet whose body is a zlib stream.
QByteArray zlibBatch(const QByteArray& packets);
// Packets packed into one version-3 packet whose body is a brotli stream.
QByteArray brotliBatch(const QByteArray& packets);

} // namespace livesim
