/*
 * Runs a loopback danmaku server for the simulator: raw TCP connections arrive at a listener, and
 * a handshake check may refuse them with a scripted status before a WebSocket server takes them
 * over. From then on, each connection is a Client record that parses incoming packets, joins a
 * room, answers heartbeats and gets the room's scenario comments from a per-client timer. Joins,
 * ticks and handshakes each ask SimState for a fault of their own kind, picked out by the three
 * predicates below, and log what happened. Control calls (push, super chat, raw, close) reach
 * clients through clientsOf, and every send goes through the shared packet encoder.
 */
#include "DanmakuServer.h"

#include "CurrentForm.h"
#include "LoginModel.h"
#include "danmaku/PacketCodec.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>
#include <brotli/encode.h>
#include <zlib.h>

namespace livesim {

namespace {

// Upper bound for a sizeBytes message fault (64 MiB), so a scenario cannot make the server
// allocate without limit.
constexpr qint64 kMaxFaultBytes = 64 << 20;
// A request head not finished within 64 KiB is given up on, so a client that never sends a blank
// line cannot grow the peeked buffer forever.
constexpr int kMaxHandshakeBytes = 64 * 1024;

// The three fault kinds do not overlap: hang or cut makes a join fault whatever else the object
// holds, so {"hang": true, "status": 500} is never a handshake fault.
bool isJoinFault(const Json& fault)
{
    return fault.value("hang", false) || fault.value("cut", false);
}

// A message fault needs a payload key and no hang or cut.
bool isMessageFault(const Json& fault)
{
    return !isJoinFault(fault)
        && (fault.contains("body") || fault.contains("json") || fault.contains("bodyBase64")
            || fault.contains("sizeBytes"));
}

// A handshake fault is whatever carries a status and fits neither other kind.
bool isHandshakeFault(const Json& fault)
{
    return fault.contains("status") && !isJoinFault(fault) && !isMessageFault(fault);
}

// Traced: "GET /sub?room=1 HTTP/1.1" splits on spaces, and its second word "/sub?room=1" gives the
// path "/sub". A head with no second word gives an empty path.
QString requestPath(const QByteArray& head)
{
    const QList<QByteArray> first = head.left(head.indexOf('\n')).trimmed().split(' ');
    return QUrl(QString::fromLatin1(first.value(1))).path();
}

} // namespace

namespace {

// Builds the info array in the order the service uses: meta, text, sender, empty medal, level,
// title, two zeros, null, then the check object. The meta array has fifteen entries, so the mirror
// extra lands at index 15.
Json commentInfo(const QString& text, qint64 uid, const QString& name, qint64 nowMs, bool mirrored, bool masked)
{
    // The sixth entry is the milliseconds clock reduced mod 100000; nowMs 123456789 gives 56789.
    Json meta = Json::array({0, 1, 25, 16777215, nowMs, int(nowMs % 100000), 0, "", 0, 0, 0, "", 0, "{}", "{}"});
    if (mirrored) {
        Json extra = Json::object();
        extra["send_from_me"] = false;
        extra["mode"] = 0;
        extra["color"] = 16777215;
        extra["dm_type"] = 0;
        extra["font_size"] = 25;
        extra["player_mode"] = 1;
        extra["content"] = text.toStdString();
        // The hash is uid times a fixed constant, reduced mod 2^32 and written as a decimal
        // string, so one uid always gives the same hash.
        extra["user_hash"] = std::to_string(uid * 2654435761U % 4294967296U);
        extra["emoticon_unique"] = "";
        extra["direction"] = 0;
        extra["is_mirror"] = true;
        meta.push_back(Json::object({{"extra", extra.dump()}}));
    }
    // A masked sender shows uid 0 and the masked name, whatever uid and name the comment was built
    // with.
    Json user = Json::array(
        {masked ? 0 : uid, (masked ? login::maskedName(name) : name).toStdString(), 0, 0, 0, 10000, 1, ""});
    Json info = Json::array();
    info.push_back(meta);
    info.push_back(text.toStdString());
    info.push_back(user);
    info.push_back(Json::array());
    info.push_back(Json::array({0, 0, 9868950, ">50000", 0}));
    info.push_back(Json::array({"", ""}));
    info.push_back(0);
    info.push_back(0);
    info.push_back(nullptr);
    info.push_back(Json::object({{"ts", nowMs / 1000}, {"ct", "5A1B2C3D"}}));
    return info;
}

} // namespace

QByteArray commentBody(
    const QString& text, qint64 uid, const QString& name, qint64 nowMs, const QString& cmd, bool mirrored, bool masked)
{
    Json body = Json::object();
    body["cmd"] = cmd.toStdString();
    body["info"] = commentInfo(text, uid, name, nowMs, mirrored, masked);
    return QByteArray::fromStdString(body.dump());
}

// The flag given for the first body is twice, not mirrored, so a mirrored call with any cmd other
// than DANMU_MSG yields one packet with no mirror extra.
QByteArray commentPackets(
    const QString& text, qint64 uid, const QString& name, qint64 nowMs, const QString& cmd, bool mirrored, bool masked)
{
    const bool twice = mirrored && cmd == QLatin1String("DANMU_MSG");
    QByteArray packets = danmaku::encodePacket(
        danmaku::MessageOperation, danmaku::PlainJsonVersion, commentBody(text, uid, name, nowMs, cmd, twice, masked));
    if (twice) {
        packets += danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion,
            commentBody(text, uid, name, nowMs, QStringLiteral("DANMU_MSG_MIRROR"), true, masked));
    }
    return packets;
}

QByteArray loginNoticePacket()
{
    Json data = Json::object();
    data["notice_msg"] = "为保护用户隐私，未登录无法查看他人昵称";
    data["image_url"] = "";
    data["notice_type"] = 1;
    const Json body = Json::object({{"cmd", "LOG_IN_NOTICE"}, {"data", data}});
    return danmaku::encodePacket(
        danmaku::MessageOperation, danmaku::PlainJsonVersion, QByteArray::fromStdString(body.dump()));
}

// compressBound gives zlib's worst-case output size. compress2 overwrites size with the real
// length, and the buffer is cut to it. A failed compression returns an empty array.
QByteArray zlibBatch(const QByteArray& packets)
{
    uLongf size = compressBound(uLong(packets.size()));
    QByteArray compressed(int(size), '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
            reinterpret_cast<const Bytef*>(packets.constData()), uLong(packets.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return {};
    compressed.resize(int(size));
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::ZlibBatchVersion, compressed);
}

// Same scheme as zlibBatch: the maximum size is allocated, size is updated by the encoder, and
// failure gives an empty array.
QByteArray brotliBatch(const QByteArray& packets)
{
    size_t size = BrotliEncoderMaxCompressedSize(size_t(packets.size()));
    QByteArray compressed(int(size), '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
            size_t(packets.size()), reinterpret_cast<const uint8_t*>(packets.constData()), &size,
            reinterpret_cast<uint8_t*>(compressed.data())))
        return {};
    compressed.resize(int(size));
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::BrotliBatchVersion, compressed);
}

QByteArray DanmakuServer::batchFor(const Client* client, const QByteArray& packets) const
{
    return client->protover == 3 ? brotliBatch(packets) : zlibBatch(packets);
}

DanmakuServer::DanmakuServer(SimState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_listener(new QTcpServer(this))
    , m_server(new QWebSocketServer(QStringLiteral("live-sim"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &DanmakuServer::accept);
    // The WebSocket server never listens itself. Every socket comes from this listener and is
    // checked by handshake on each readyRead until its head is complete.
    connect(m_listener, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handshake(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

DanmakuServer::~DanmakuServer()
{
    qDeleteAll(m_clients);
}

// Binds to loopback only.
bool DanmakuServer::listen(quint16 port)
{
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 DanmakuServer::port() const
{
    return m_listener->serverPort();
}

// Called again on every readyRead until the blank line that ends the head has arrived. Because
// peek consumes nothing, each call sees the whole head so far.
void DanmakuServer::handshake(QTcpSocket* socket)
{
    // Only looks at the request: the WebSocket server reads it again when it takes over.
    const QByteArray head = socket->peek(kMaxHandshakeBytes);
    if (!head.contains("\r\n\r\n")) {
        if (head.size() >= kMaxHandshakeBytes)
            socket->abort();
        return;
    }
    // From here the head is complete, so later reads must not re-enter handshake, whether the
    // socket is refused or handed over.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QString path = requestPath(head);
    const Json fault = m_state.takeFault(path, QString(), isHandshakeFault);
    if (!fault.is_null()) {
        Json entry = Json::object({{"kind", "ws"}, {"event", "refused"}, {"timeMs", m_state.nowMs()}});
        entry["path"] = path.toStdString();
        entry["status"] = jsonInt(fault, "status");
        m_state.addLog(entry);
        // The refusal is a bare status line with an empty body, and the socket is closed once it
        // is written. The reason phrase is always "Refused".
        socket->write("HTTP/1.1 " + QByteArray::number(jsonInt(fault, "status")) + " Refused\r\n"
            + "Content-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The deleteLater link is dropped before the hand-over, so the socket's lifetime is left to
    // the WebSocket server that takes it over.
    disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
    m_server->handleConnection(socket);
}

void DanmakuServer::accept()
{
    // The connect is logged before the path check, so a client on the wrong path still shows in
    // the log before it is closed.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        const QString wanted = jsonText(m_state.scenario(), "danmakuPath", QStringLiteral("/sub"));
        Json entry = Json::object({{"kind", "ws"}, {"event", "connect"}, {"timeMs", m_state.nowMs()}});
        entry["path"] = socket->requestUrl().path().toStdString();
        m_state.addLog(entry);
        if (socket->requestUrl().path() != wanted) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no such path"));
            socket->deleteLater();
            continue;
        }
        auto* client = new Client;
        client->socket = socket;
        client->path = socket->requestUrl().path();
        // The timer is a child of the socket, so it goes away when the socket is deleted.
        client->timer = new QTimer(socket);
        m_clients.append(client);
        connect(client->timer, &QTimer::timeout, this, [this, client] { commentTick(client); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, client](const QByteArray& message) { received(client, message, true); });
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, client](const QString& message) { received(client, message.toUtf8(), false); });
        // Disconnect is the only place a Client leaves m_clients and is freed. closeRoom and the
        // key check rely on it to clean up after they close a socket.
        connect(socket, &QWebSocket::disconnected, this, [this, client] {
            Json entry = Json::object({{"kind", "ws"}, {"event", "disconnect"}, {"timeMs", m_state.nowMs()}});
            entry["room"] = client->room.toStdString();
            m_state.addLog(entry);
            m_clients.removeOne(client);
            client->timer->stop();
            client->socket->deleteLater();
            delete client;
        });
    }
}

// A hung client gets no answers and no log entries for anything it sends.
void DanmakuServer::received(Client* client, const QByteArray& message, bool binary)
{
    if (client->hung)
        return;
    // The room is known only after the join packet, which is this very message at first.
    QByteArray rest = message;
    QString joined;
    QByteArray joinBody;
    QList<quint32> operations;
    // Splits the message into packets by the big-endian length at offset 0 and the operation at
    // offset 8. A length shorter than a header or longer than what is left takes the rest as one
    // packet. Without that clamp, a length of 0 would never advance rest. Example: 30 then 20
    // bytes in a 50-byte message give two packets; a first length of 100 gives one packet of 50
    // bytes.
    while (rest.size() >= danmaku::kHeaderLength) {
        const auto* header = reinterpret_cast<const uchar*>(rest.constData());
        const quint32 length = qFromBigEndian<quint32>(header);
        const quint32 operation = qFromBigEndian<quint32>(header + 8);
        const int size
            = length < quint32(danmaku::kHeaderLength) || length > quint32(rest.size()) ? rest.size() : int(length);
        const QByteArray body = rest.mid(danmaku::kHeaderLength, size - danmaku::kHeaderLength);
        operations << operation;
        if (operation == danmaku::JoinOperation) {
            const Json join = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
            // When several joins come in one message, the last one with a roomid wins.
            if (join.is_object() && join.contains("roomid")) {
                joined = idText(join["roomid"]);
                joinBody = body;
                client->protover = int(jsonInt(join, "protover", 0));
            }
        }
        rest = rest.mid(size);
    }

    Json entry = Json::object({{"kind", "ws"}, {"event", "message"}, {"timeMs", m_state.nowMs()}});
    entry["room"] = (joined.isEmpty() ? client->room : joined).toStdString();
    entry["binary"] = binary;
    entry["hex"] = message.toHex().toStdString();
    Json ops = Json::array();
    for (quint32 op : operations)
        ops.push_back(op);
    entry["operations"] = ops;
    m_state.addLog(entry);

    // Operations are handled in arrival order after the message is logged. A refused or faulted
    // join returns at once, so any heartbeat behind it in the same message goes unanswered.
    for (quint32 operation : operations) {
        if (operation == danmaku::JoinOperation && !joined.isEmpty()) {
            if (currentform::enforced(m_state) && !currentform::joinKeyValid(m_state, joinBody)) {
                // Today's server hangs up on a join without a key it handed out.
                client->socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no valid key"));
                return;
            }
            // The room is set before the join fault is looked up, so a hung or cut client still
            // counts for clientsOf on that room.
            client->room = joined;
            takeJoin(client, joinBody);
            if (joinFault(client, joined))
                return;
            client->socket->sendBinaryMessage(
                danmaku::encodePacket(danmaku::JoinReplyOperation, danmaku::HeartbeatVersion, "{\"code\":0}"));
            if (client->namesMasked)
                client->socket->sendBinaryMessage(loginNoticePacket());
            // A second join restarts the timer at the new room's rate, but next and tick carry
            // over.
            startComments(client);
        } else if (operation == danmaku::HeartbeatOperation) {
            QByteArray popularity(4, '\0');
            // The heartbeat reply's body is a fixed popularity of 1000 as a 4-byte big-endian
            // number.
            qToBigEndian<quint32>(1000, reinterpret_cast<uchar*>(popularity.data()));
            client->socket->sendBinaryMessage(
                danmaku::encodePacket(danmaku::HeartbeatReplyOperation, danmaku::HeartbeatVersion, popularity));
        }
    }
}

// The key is looked up as "room key" in keyOwners. A join claiming room "7", key "k" and uid 42 is
// logged in only if keyOwners["7 k"] is 42. A uid of 0 or an empty key always makes a guest.
void DanmakuServer::takeJoin(Client* client, const QByteArray& joinBody)
{
    const login::JoinClaim claim = login::joinClaim(joinBody);
    client->uid = claim.uid;
    // Logged in only with a key handed out, for this room, to a session of the uid it claims.
    const QString issued = claim.room + QLatin1Char(' ') + claim.key;
    client->loggedIn = claim.uid != 0 && !claim.key.isEmpty() && m_state.keyOwners.value(issued, 0) == claim.uid;
    // Masking is settled at the join. Turning the login model on or off later does not change a
    // connection already joined.
    client->namesMasked = !client->loggedIn && m_state.login().accountModelOn();
}

void DanmakuServer::startComments(Client* client)
{
    const Json* room = m_state.findRoom(client->room);
    if (!room)
        return;
    const Json comments = room->value("comments", Json());
    if (!comments.is_object() || !comments.contains("texts") || !comments["texts"].is_array()
        || comments["texts"].empty())
        return;
    // The interval is floored at 20 ms, so an intervalMs of 5 ticks every 20 ms. A room with no
    // texts never starts the timer.
    client->timer->start(int(qMax<qint64>(20, jsonInt(comments, "intervalMs", 1000))));
}

void DanmakuServer::commentTick(Client* client)
{
    // The room and its texts are read again on every tick, so editing or removing them in the
    // scenario takes effect on the next tick, and removing them stops the timer.
    const Json* room = m_state.findRoom(client->room);
    if (!room) {
        client->timer->stop();
        return;
    }
    const Json comments = room->value("comments", Json());
    const Json texts = comments.value("texts", Json::array());
    if (!texts.is_array() || texts.empty()) {
        client->timer->stop();
        return;
    }
    // A message fault replaces this tick's comments entirely: next does not move, but tick does,
    // which shifts the odd/even batch pattern by one.
    const QByteArray bad = messageFault(client);
    if (!bad.isEmpty()) {
        ++client->tick;
        client->socket->sendBinaryMessage(bad);
        return;
    }
    const bool repeat = comments.value("repeat", true);
    const int batchSize = int(jsonInt(comments, "batchSize", 3));
    const Json users = comments.value("users", Json::array());
    const bool mirror = jsonInt(comments, "mirror") != 0;
    // Every other tick sends a compressed batch, as the real server does under load.
    const int count = batchSize > 1 && client->tick % 2 == 1 ? batchSize : 1;
    ++client->tick;
    QByteArray packets;
    for (int i = 0; i < count; ++i) {
        // Without repeat, the timer stops at the end of the texts and what was gathered so far is
        // still sent. Because count is unchanged, a short remainder still goes out as a compressed
        // batch.
        if (client->next >= int(texts.size())) {
            if (!repeat) {
                client->timer->stop();
                break;
            }
            client->next = 0;
        }
        const QString text = idText(texts[client->next]);
        // Users cycle by comment index. An entry counts only as [number, name, ...]; otherwise the
        // sender is made up, e.g. next 0 gives uid 10000 and the name 观众1.
        const Json user = users.is_array() && !users.empty() ? users[client->next % users.size()] : Json();
        const bool named = user.is_array() && user.size() >= 2 && user[0].is_number();
        const qint64 uid = named ? user[0].get<qint64>() : 10000 + client->next;
        const QString name = named ? idText(user[1]) : QStringLiteral("观众%1").arg(client->next + 1);
        packets += commentPackets(
            text, uid, name, m_state.nowMs(), QStringLiteral("DANMU_MSG"), mirror, client->namesMasked);
        ++client->next;
    }
    if (packets.isEmpty())
        return;
    // A single comment goes out plain, which may still be two packets when the room is mirrored.
    client->socket->sendBinaryMessage(count > 1 ? batchFor(client, packets) : packets);
}

bool DanmakuServer::joinFault(Client* client, const QString& room)
{
    const Json fault = m_state.takeFault(client->path, room, isJoinFault);
    if (fault.is_null())
        return false;
    Json entry = Json::object({{"kind", "ws"}, {"event", "fault"}, {"timeMs", m_state.nowMs()}});
    entry["room"] = room.toStdString();
    entry["fault"] = fault.value("hang", false) ? "hang" : "cut";
    m_state.addLog(entry);
    // A hang returns before the join reply and before startComments, so the client gets no
    // comments and, through the hung flag, no heartbeat replies either.
    if (fault.value("hang", false)) {
        // Accepted and then never answered, not even a heartbeat.
        client->hung = true;
        return true;
    }
    // The join reply, then the first half of a comment packet, and the connection is gone.
    const QByteArray packet = danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion,
        commentBody(QStringLiteral("cut"), 1, QStringLiteral("cut"), m_state.nowMs()));
    // The join reply and half of a comment packet go out as one message. They are flushed before
    // abort so the client receives the truncated packet before the connection drops.
    client->socket->sendBinaryMessage(
        danmaku::encodePacket(danmaku::JoinReplyOperation, danmaku::HeartbeatVersion, "{\"code\":0}")
        + packet.left(packet.size() / 2));
    client->socket->flush();
    client->socket->abort();
    return true;
}

QByteArray DanmakuServer::messageFault(const Client* client)
{
    const Json fault = m_state.takeFault(client->path, client->room, isMessageFault);
    if (fault.is_null())
        return {};
    // bodyBase64 takes precedence and is sent as decoded, with no packet header. The other forms
    // are wrapped in one message packet, with json ahead of body ahead of sizeBytes.
    if (fault.contains("bodyBase64"))
        return QByteArray::fromBase64(QByteArray::fromStdString(fault.value("bodyBase64", std::string())));
    QByteArray body;
    if (fault.contains("json"))
        body = QByteArray::fromStdString(fault["json"].dump());
    else if (fault.contains("body"))
        body = QByteArray::fromStdString(fault.value("body", std::string()));
    else
        body = QByteArray(int(qBound<qint64>(1, jsonInt(fault, "sizeBytes"), kMaxFaultBytes)), 'x');
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion, body);
}

// An empty roomId matches every client, including ones that have not joined a room yet.
QList<DanmakuServer::Client*> DanmakuServer::clientsOf(const QString& roomId) const
{
    QList<Client*> found;
    for (Client* client : m_clients) {
        if (roomId.isEmpty() || client->room == roomId)
            found << client;
    }
    return found;
}

void DanmakuServer::pushComments(const Json& request)
{
    const QString cmd = jsonText(request, "cmd", QStringLiteral("DANMU_MSG"));
    const Json texts = request.value("texts", Json::array());
    // Packets are rebuilt per client, because mirroring depends on the client's room scenario and
    // masking on how that client joined. Console senders get uid 20000 plus the index and the name
    // 控制台 followed by index plus 1.
    const auto packetsFor = [&](bool mirror, bool masked) {
        QByteArray packets;
        int index = 0;
        for (const Json& text : texts) {
            packets += commentPackets(idText(text), 20000 + index, QStringLiteral("控制台%1").arg(index + 1),
                m_state.nowMs(), cmd, mirror, masked);
            ++index;
        }
        return packets;
    };
    const bool batch = request.value("batch", false);
    // A request without roomId reaches every client. Empty texts send nothing.
    for (Client* client : clientsOf(jsonText(request, "roomId"))) {
        const QByteArray packets = packetsFor(mirrored(client->room), client->namesMasked);
        if (!packets.isEmpty())
            client->socket->sendBinaryMessage(batch ? batchFor(client, packets) : packets);
    }
}

// The service's SUPER_CHAT_MESSAGE: every field it carries, the ones a viewer shows taken from
// the request (colours as the service's blue tier unless given).
void DanmakuServer::pushSuperChat(const Json& request)
{
    const QString roomId = jsonText(request, "roomId");
    // All super-chat times are in seconds. end_time is start plus a numeric "time", or equal to
    // start when "time" is not a number.
    const qint64 now = m_state.nowMs() / 1000;
    const Json time = request.value("time", Json(60));
    const auto colour
        = [&request](const char* key, const char* fallback) { return request.value(key, Json(fallback)); };
    const Json body {{"cmd", "SUPER_CHAT_MESSAGE"},
        {"data",
            {{"id", request.value("id", Json(9876543))}, {"uid", request.value("uid", Json(4242))},
                {"price", request.value("price", Json(30))}, {"rate", 1000},
                {"message", request.value("message", Json("醒目留言"))},
                {"message_font_color", colour("message_font_color", "#A3F6FF")},
                {"background_color", colour("background_color", "#EDF5FF")},
                {"background_bottom_color", colour("background_bottom_color", "#2A60B2")},
                {"background_price_color", colour("background_price_color", "#7497CD")}, {"background_image", ""},
                {"background_color_start", "#3171D2"}, {"background_color_end", "#74A9FF"}, {"background_icon", ""},
                {"start_time", now}, {"end_time", time.is_number() ? Json(now + time.get<qint64>()) : Json(now)},
                {"time", time}, {"token", "A1B2C3D4"}, {"trans_mark", 0}, {"ts", now}, {"is_ranked", 0},
                {"is_send_audit", 0}, {"gift", {{"gift_id", 12000}, {"gift_name", "醒目留言"}, {"num", 1}}},
                {"user_info",
                    {{"uname", request.value("uname", Json("听众甲"))},
                        {"face", "https://i0.hdslb.com/bfs/face/member/noface.jpg"}, {"user_level", 12},
                        {"guard_level", 0}, {"is_vip", 0}, {"is_svip", 0}, {"is_main_vip", 0}, {"title", "0"},
                        {"manager", 0}, {"face_frame", ""}, {"level_color", "#61c05a"}, {"name_color", "#666666"}}},
                {"medal_info",
                    {{"anchor_uname", "主播"}, {"anchor_roomid", roomId.toLongLong()}, {"medal_level", 5},
                        {"medal_name", "粉丝"}, {"medal_color", "#5d7b9e"}, {"guard_level", 0}, {"target_id", 501}}}}},
        {"roomid", roomId.toLongLong()}};
    sendCommand(roomId, body, request.value("batch", false));
}

void DanmakuServer::removeSuperChats(const Json& request)
{
    const QString roomId = jsonText(request, "roomId");
    // The ids array is passed on as given, an empty array when absent.
    const Json body {{"cmd", "SUPER_CHAT_MESSAGE_DELETE"}, {"data", {{"ids", request.value("ids", Json::array())}}},
        {"roomid", roomId.toLongLong()}};
    sendCommand(roomId, body, request.value("batch", false));
}

// The packet is encoded once and shared. With batch set, each client gets that one packet wrapped
// in a zlib or brotli batch by its protover.
void DanmakuServer::sendCommand(const QString& roomId, const Json& body, bool batch)
{
    const QByteArray packet = danmaku::encodePacket(
        danmaku::MessageOperation, danmaku::PlainJsonVersion, QByteArray::fromStdString(body.dump()));
    for (Client* client : clientsOf(roomId))
        client->socket->sendBinaryMessage(batch ? batchFor(client, packet) : packet);
}

// An unknown room is treated as not mirrored.
bool DanmakuServer::mirrored(const QString& roomId)
{
    const Json* room = m_state.findRoom(roomId);
    if (!room)
        return false;
    const Json comments = room->value("comments", Json());
    return jsonInt(comments, "mirror") != 0;
}

// hex takes precedence over base64. The decoded bytes are sent as one message with no packet
// framing added.
void DanmakuServer::pushRaw(const Json& request)
{
    QByteArray bytes;
    if (request.contains("hex"))
        bytes = QByteArray::fromHex(QByteArray::fromStdString(request.value("hex", std::string())));
    else
        bytes = QByteArray::fromBase64(QByteArray::fromStdString(request.value("base64", std::string())));
    for (Client* client : clientsOf(jsonText(request, "roomId")))
        client->socket->sendBinaryMessage(bytes);
}

// Only asks each socket to close. The client is removed and freed in the disconnected handler set
// up in accept. An empty roomId closes every client.
void DanmakuServer::closeRoom(const QString& roomId)
{
    for (Client* client : clientsOf(roomId))
        client->socket->close();
}

Json DanmakuServer::connections() const
{
    Json list = Json::array();
    for (const Client* client : m_clients) {
        list.push_back(Json::object({{"room", client->room.toStdString()}, {"uid", client->uid},
            {"loggedIn", client->loggedIn}, {"namesMasked", client->namesMasked}}));
    }
    return list;
}

} // namespace livesim
