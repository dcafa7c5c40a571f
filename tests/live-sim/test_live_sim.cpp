/*
 * Runs the simulator through its own endpoints: FLV streams fetched over HTTP are checked for
 * rising timestamps, pace, a shared throttled link, cuts and the per-stream log; the danmaku
 * WebSocket is joined, and its 16-byte-header packets and zlib or brotli batches are decoded;
 * faults, a room's timeline and control requests are driven; and the "current" protocol mode's
 * signing, cookie, Referer and key rules are probed. One simulator, started in initTestCase,
 * serves every test function. init resets its protocol, faults and log before each one, but not
 * room settings, so each test sets the room fields it depends on.
 */
#include "JoinedRoom.h"
#include "danmaku/PacketCodec.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "support/LiveSim.h"
#include "support/ServiceSamples.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>
#include <array>
#include <brotli/decode.h>
#include <zlib.h>

// The simulator itself: the stream it sends, its danmaku server, faults and the control
// endpoint, on which every other end-to-end test relies.
class TestLiveSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loopedStreamKeepsTimestampsRising();
    void streamIsNotSentFasterThanItsPace();
    void streamsShareTheThrottledLink();
    void danmakuJoinHeartbeatAndComments();
    void danmakuRawBytesOnDemand();
    void superChatsInTheServicesForm();
    void liveStatusFollowsTimelineAndControl();
    void faultIsUsedUpAfterItsTimes();
    void everyAnswerTricklesButAStream_data();
    void everyAnswerTricklesButAStream();
    void cutAnswerEndsBeforeItsPromisedLength_data();
    void cutAnswerEndsBeforeItsPromisedLength();
    void streamsCutOnDemand();
    void streamLogTellsWhatWasSent_data();
    void streamLogTellsWhatWasSent();
    void streamLogOfAStreamTheClientLeft();
    void danmakuFaults_data();
    void danmakuFaults();
    void currentModeAsksWhatTodaysServiceAsks_data();
    void currentModeAsksWhatTodaysServiceAsks();
    void currentModeDanmakuWantsAKey();

private:
    // pathAndQuery must begin with "/", since it is appended to the base address as text, not
    // resolved against it.
    QUrl url(const QString& pathAndQuery) const { return QUrl(sim->httpBase().toString() + pathAndQuery); }
    std::unique_ptr<LiveSim> sim;
};

namespace {

// One FLV tag as readTags sees it; only the kind and the time are kept, not the data.
struct Tag
{
    // The low five bits of the tag's first byte: 8 audio, 9 video, 18 script data in FLV.
    int type;
    // Milliseconds, built from the three timestamp bytes plus the extension byte as the top eight
    // bits.
    quint32 timestamp;
};

// Tags of an FLV byte string; false when it is not one whole FLV file.
bool readTags(const QByteArray& flv, QList<Tag>& tags)
{
    // Thirteen bytes are the FLV header's nine plus the four-byte size of the (absent) previous
    // tag, so the first tag starts at 13.
    if (!flv.startsWith("FLV") || flv.size() < 13)
        return false;
    int at = 13;
    // Each tag is an 11-byte header, its data, and a 4-byte trailing size; a tag of 100 data bytes
    // moves the cursor 115.
    while (at + 11 <= flv.size()) {
        const auto* p = reinterpret_cast<const uchar*>(flv.constData() + at);
        // The first four bytes hold the type byte then the 24-bit data size; the mask drops the
        // type.
        const int size = int(qFromBigEndian<quint32>(p) & 0xffffff);
        // A tag running past the end means the file is not whole.
        if (at + 11 + size + 4 > flv.size())
            return false;
        tags.append({p[0] & 0x1f, quint32(p[4]) << 16 | quint32(p[5]) << 8 | p[6] | quint32(p[7]) << 24});
        at += 11 + size + 4;
    }
    // Leftover bytes shorter than a tag header also make it not whole.
    return at == flv.size();
}

// Decompresses one whole zlib stream; a failed init, damaged data or a stream that never reaches
// its end gives an empty array.
QByteArray inflate(const QByteArray& data)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return {};
    QByteArray out;
    char buffer[4096];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    // Loops while inflate makes progress, taking up to 4096 bytes of output per round;
    // Z_STREAM_END stops it with success, any other code stops it with failure.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = ::inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// One danmaku packet of the 16-byte header form: total length at 0, version at 6, operation at 8,
// then the body.
struct Packet
{
    quint16 version;
    quint32 operation;
    QByteArray body;
};

// Splits a message into packets, stopping quietly at the first length shorter than a header or
// past the end; what came before is still returned.
QList<Packet> packets(const QByteArray& buffer)
{
    QList<Packet> found;
    int at = 0;
    while (at + 16 <= buffer.size()) {
        const auto* p = reinterpret_cast<const uchar*>(buffer.constData() + at);
        const int length = int(qFromBigEndian<quint32>(p));
        // A length under 16 would never advance the cursor, so it ends the scan as well.
        if (length < 16 || at + length > buffer.size())
            break;
        found.append(
            {qFromBigEndian<quint16>(p + 6), qFromBigEndian<quint32>(p + 8), buffer.mid(at + 16, length - 16)});
        at += length;
    }
    return found;
}

// Every member of a JSON value, as "path: kind", for comparing shapes whatever the values.
QStringList shapeOf(const nlohmann::ordered_json& value, const QString& path = QString())
{
    // Arrays are not entered, so two arrays of different elements have the same shape; only
    // objects are walked member by member.
    QStringList shape {path + QStringLiteral(": ") + QString::fromLatin1(value.type_name())};
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            shape += shapeOf(it.value(), path + QLatin1Char('.') + QString::fromStdString(it.key()));
    }
    // Sorted so that two objects with the same members in another order compare equal.
    shape.sort();
    return shape;
}

} // namespace

void TestLiveSim::initTestCase()
{
    // Room 700 is live and sends a comment every 100 ms, three of them at a time in batches; room
    // 701 starts off-air, but its timeline makes it live from the start and ends it after ten
    // minutes.
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 700, "uid": 7, "uname": "U", "title": "T", "liveStatus": 1,
         "comments": {"intervalMs": 100, "batchSize": 3, "texts": ["一", "二", "【三】", "四"]}},
        {"roomId": 701, "uid": 8, "liveStatus": 0, "timeline": [{"atMs": 0, "liveStatus": 1}, {"atMs": 600000, "liveStatus": 2}]}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    // The tests below call service::getInfoByRoomUrl and service::playUrl without the simulator's
    // address and expect its answers, so they rely on this call.
    sim->useEndpoints();
}

void TestLiveSim::init()
{
    // Protocol, faults and log are put back before every test; room settings carry over, so each
    // test sets the room fields it relies on.
    sim->control("set", R"({"protocol": "classic"})");
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

void TestLiveSim::loopedStreamKeepsTimestampsRising()
{
    // Speed 0 sends as fast as possible, and ending after three loops makes the GET finish, so one
    // blocking request holds the whole output.
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 0, "endAfterLoops": 3}})");
    const service::HttpResult result = service::httpGet(url("/stream/700/80.flv"));
    QVERIFY2(result.ok, qPrintable(result.error));
    // A loop must not start a new FLV file: the signature appears once, and below there is one
    // script tag.
    QCOMPARE(result.body.count("FLV"), 1);
    QList<Tag> tags;
    QVERIFY(readTags(result.body, tags));
    quint32 lastVideo = 0;
    int scripts = 0;
    for (const Tag& tag : tags) {
        if (tag.type == 18)
            ++scripts;
        // Only video tags are checked for order; audio may interleave with its own times.
        if (tag.type == 9) {
            QVERIFY2(tag.timestamp >= lastVideo, qPrintable(QString::number(tag.timestamp)));
            lastVideo = tag.timestamp;
        }
    }
    QCOMPARE(scripts, 1);
    // Three rounds of a four-second fixture.
    QVERIFY2(lastVideo >= 11000 && lastVideo < 13000, qPrintable(QString::number(lastVideo)));
}

void TestLiveSim::streamIsNotSentFasterThanItsPace()
{
    // Real-time speed with no initial burst: after some wall time the stream may hold at most
    // about that much media time.
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 1, "burstMs": 0}})");
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(url("/stream/700/80.flv")));
    QByteArray body;
    connect(reply, &QNetworkReply::readyRead, this, [&] { body += reply->readAll(); });
    // The reply is read as it arrives for 1.5 s, then dropped; wall is measured after the wait so
    // it is never shorter than what was received.
    QTest::qWait(1500);
    const qint64 wall = clock.elapsed();
    reply->abort();
    delete reply;
    // The newest media time among the whole tags received.
    quint32 last = 0;
    // The same walk as readTags but tolerant of the cut at the end: a partial last tag is simply
    // ignored.
    int at = 13;
    while (at + 11 <= body.size()) {
        const auto* p = reinterpret_cast<const uchar*>(body.constData() + at);
        const int size = int(qFromBigEndian<quint32>(p) & 0xffffff);
        if (at + 11 + size + 4 > body.size())
            break;
        // Only the 24-bit timestamp is read, which covers over four hours of media.
        last = qMax(last, quint32(p[4]) << 16 | quint32(p[5]) << 8 | p[6]);
        at += 11 + size + 4;
    }
    QVERIFY(body.startsWith("FLV"));
    // 100 ms of slack; e.g. 1520 ms of wall time allows a newest tag up to 1620 ms.
    QVERIFY2(last <= wall + 100, qPrintable(QStringLiteral("%1 ms of media in %2 ms").arg(last).arg(wall)));
}

// Two unpaced streams on a link of 200 kB/s: together they never get more than the link
// carries, and neither is starved.
void TestLiveSim::streamsShareTheThrottledLink()
{
    constexpr qint64 kRate = 200000;
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 0}})");
    // The link rate is set separately from the stream so that both streams draw on one budget.
    sim->control("set", R"({"link": {"bytesPerSecond": 200000}})");
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager manager;
    std::array<QByteArray, 2> bodies;
    std::array<QNetworkReply*, 2> replies {};
    for (size_t k = 0; k < replies.size(); ++k) {
        replies[k] = manager.get(QNetworkRequest(url("/stream/700/80.flv")));
        connect(replies[k], &QNetworkReply::readyRead, this, [&, k] { bodies[k] += replies[k]->readAll(); });
    }
    QTest::qWait(1500);
    const qint64 wall = clock.elapsed();
    for (QNetworkReply* reply : replies) {
        reply->abort();
        delete reply;
    }
    // Reset here so the following tests run unthrottled; every check comes after this line.
    sim->control("set", R"({"link": {}})");
    // An unthrottled local stream would bring megabytes in this time.
    const qint64 total = bodies[0].size() + bodies[1].size();
    // With 1510 ms of wall time the bound is 200000 * 1510 / 1000 + 20000 = 322000 bytes for both
    // together; the extra tenth of a second allows for a first burst.
    QVERIFY2(total <= kRate * wall / 1000 + kRate / 10,
        qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(total).arg(wall)));
    QVERIFY(bodies[0].startsWith("FLV"));
    QVERIFY(bodies[1].startsWith("FLV"));
}

void TestLiveSim::danmakuJoinHeartbeatAndComments()
{
    QWebSocket socket;
    QList<QByteArray> messages;
    // Messages are only collected here; the join reply is expected to be the first one.
    connect(&socket, &QWebSocket::binaryMessageReceived, this, [&](const QByteArray& m) { messages << m; });
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(sim->wsUrl()));
    QVERIFY(connected.wait(10000));
    socket.sendBinaryMessage(danmaku::joinPacket("700"));
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 10000);
    QCOMPARE(packets(messages.first()).value(0).operation, quint32(danmaku::JoinReplyOperation));
    socket.sendBinaryMessage(danmaku::heartbeatPacket());

    QStringList plain;
    QStringList batched;
    bool heartbeatAnswered = false;
    // The lambda is run again on each retry, so the lists are rebuilt from every message received
    // so far rather than added to.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            plain.clear();
            batched.clear();
            heartbeatAnswered = false;
            for (const QByteArray& message : messages) {
                for (const Packet& packet : packets(message)) {
                    if (packet.operation == danmaku::HeartbeatReplyOperation)
                        heartbeatAnswered = true;
                    // A zlib batch holds whole packets in its compressed body; they are unpacked
                    // and checked like plain ones.
                    const bool zipped = packet.version == danmaku::ZlibBatchVersion;
                    const QList<Packet> inner = zipped ? packets(inflate(packet.body)) : QList<Packet> {packet};
                    for (const Packet& comment : inner) {
                        // Only version 0 (plain JSON) message packets are taken as comments.
                        if (comment.operation != danmaku::MessageOperation || comment.version != 0)
                            continue;
                        const auto json = nlohmann::ordered_json::parse(comment.body.toStdString(), nullptr, false);
                        if (json.is_object() && json.value("cmd", "") == "DANMU_MSG" && json["info"][1].is_string())
                            (zipped ? batched : plain) << QString::fromStdString(json["info"][1].get<std::string>());
                    }
                }
            }
            // The room sends three comments at a time, so at least three must come in a batch and
            // two plain before the test gives up.
            return heartbeatAnswered && plain.size() >= 2 && batched.size() >= 3;
        }(),
        10000);
    QVERIFY(plain.contains(QStringLiteral("一")));
    // The third text may fall into either form depending on how the rounds line up.
    QVERIFY(batched.contains(QStringLiteral("【三】")) || plain.contains(QStringLiteral("【三】")));

    // What the client sent is in the log, with the room and the exact bytes.
    bool joinLogged = false;
    bool heartbeatLogged = false;
    // The server logs each client message as hex, with its room and time, so a test can compare
    // the exact bytes sent.
    for (const auto& entry : sim->log()) {
        if (entry.value("kind", "") != "ws" || entry.value("event", "") != "message")
            continue;
        const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(entry["hex"].get<std::string>()));
        joinLogged |= bytes == danmaku::joinPacket("700") && entry.value("room", "") == "700";
        heartbeatLogged |= bytes == danmaku::heartbeatPacket() && entry.value("room", "") == "700";
        QVERIFY(entry["timeMs"].is_number());
    }
    QVERIFY(joinLogged);
    QVERIFY(heartbeatLogged);
}

void TestLiveSim::danmakuRawBytesOnDemand()
{
    // An empty comment setting stops the room's own comments, so the counts below are exactly the
    // join reply plus what the test asks for.
    sim->control("room", R"({"roomId": 700, "comments": {}})");
    JoinedRoom client;
    QVERIFY(client.join(sim->wsUrl(), "700"));
    const QList<QByteArray>& messages = client.messages;
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
    // Raw bytes go out as a message of their own, unchanged, even though they are not a valid
    // packet.
    sim->control("raw", R"({"roomId": 700, "hex": "0000000a00100002"})");
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
    QCOMPARE(messages.at(1), QByteArray::fromHex("0000000a00100002"));
    // Two texts asked for as a batch arrive as one message holding one zlib packet with two
    // packets inside.
    sim->control("comment", R"({"roomId": 700, "texts": ["甲", "乙"], "batch": true})");
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 3, 10000);
    const QList<Packet> outer = packets(messages.at(2));
    QCOMPARE(outer.size(), 1);
    QCOMPARE(outer.at(0).version, quint16(danmaku::ZlibBatchVersion));
    QCOMPARE(packets(inflate(outer.at(0).body)).size(), 2);
}

// A super chat on demand has the very shape of the service's own (every member, each of the
// same kind), with what the test asked for; its removal names it.
void TestLiveSim::superChatsInTheServicesForm()
{
    sim->control("room", R"({"roomId": 700, "comments": {}})");
    JoinedRoom client;
    QVERIFY(client.join(sim->wsUrl(), "700"));
    const QList<QByteArray>& messages = client.messages;
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);

    sim->control(
        "superchat", R"({"roomId": 700, "id": 5, "uid": 9, "uname": "乙", "price": 50, "message": "m", "time": 30})");
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
    // The super chat comes as one plain packet, compared by shape against a recorded sample from
    // the service.
    const QList<Packet> sent = packets(messages.at(1));
    QCOMPARE(sent.size(), 1);
    const auto body = nlohmann::ordered_json::parse(sent.at(0).body.toStdString());
    const auto service = nlohmann::ordered_json::parse(serviceSample("super-chat-message.json").toStdString());
    QCOMPARE(shapeOf(body), shapeOf(service));
    const auto& data = body["data"];
    QCOMPARE(data["id"].get<int>(), 5);
    QCOMPARE(data["uid"].get<int>(), 9);
    QCOMPARE(data["user_info"]["uname"].get<std::string>(), std::string("乙"));
    QCOMPARE(data["price"].get<int>(), 50);
    QCOMPARE(data["message"].get<std::string>(), std::string("m"));
    QCOMPARE(data["time"].get<int>(), 30);
    // The end time is the start time plus the duration asked for, in seconds.
    QCOMPARE(data["end_time"].get<qint64>() - data["start_time"].get<qint64>(), qint64(30));

    sim->control("superchat/delete", R"({"roomId": 700, "ids": [5]})");
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 3, 10000);
    const auto removal = nlohmann::ordered_json::parse(packets(messages.at(2)).at(0).body.toStdString());
    QCOMPARE(removal["cmd"].get<std::string>(), std::string("SUPER_CHAT_MESSAGE_DELETE"));
    // The removal notice names the ids given to the delete request.
    QCOMPARE(removal["data"]["ids"], nlohmann::ordered_json::array({5}));
}

void TestLiveSim::liveStatusFollowsTimelineAndControl()
{
    // Returns -1 when the answer cannot be read as room info, so a failed request never matches an
    // expected status.
    auto status = [this](const QString& room) {
        const auto info = service::readRoomInfo(service::httpGet(service::getInfoByRoomUrl(room)).body);
        return info ? info->liveStatus : -1;
    };
    // The timeline step at 0 ms has already passed when the first request arrives.
    QCOMPARE(status("701"), 1); // the timeline's first step is already due
    // A new timeline replaces the old one, and its first step applies at once.
    sim->control("room", R"({"roomId": 701, "timeline": [{"atMs": 0, "liveStatus": 2}]})");
    QCOMPARE(status("701"), 2);
    // A live status set directly overrides the timeline.
    sim->control("room", R"({"roomId": 701, "liveStatus": 0})");
    QCOMPARE(status("701"), 0);
    const service::HttpResult play = service::httpGet(service::playUrl("701", 80));
    // An off-air room's play address answer has an empty list of addresses.
    QVERIFY(play.body.contains("\"durl\":[]"));
}

void TestLiveSim::everyAnswerTricklesButAStream_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("trickles");
    // Room info, play address and even an unknown path all trickle; only the stream keeps its own
    // pace.
    QTest::newRow("a room info answer trickles") << "/xlive/web-room/v1/index/getInfoByRoom?room_id=700" << true;
    QTest::newRow("a play address answer trickles") << "/room/v1/Room/playUrl?cid=700&qn=80&platform=web" << true;
    QTest::newRow("an unknown address's answer trickles") << "/nothing/here" << true;
    QTest::newRow("a stream goes at its own pace") << "/stream/700/80.flv" << false;
}

// On a bad line every answer comes slowly: a small one (a few hundred bytes) at 20 bytes a
// second takes seconds, far past a bound of a tenth of that on the whole.
void TestLiveSim::everyAnswerTricklesButAStream()
{
    QFETCH(QString, path);
    QFETCH(bool, trickles);
    // Twenty bytes a second turns an answer of a few hundred bytes into tens of seconds.
    sim->control("set", R"({"everyAnswerTrickles": 20})");
    // The guard resets the setting even when a QVERIFY below returns early, so the other tests are
    // not slowed.
    const auto reset = qScopeGuard([this] { sim->control("set", R"({"everyAnswerTrickles": 0})"); });
    // Judging by the errors checked below, the client gives up when the body is not whole within
    // 500 ms or grows past 4096 bytes.
    const service::HttpResult result = service::httpGetWith(url(path), {}, 10000, nullptr, 4096, 500);
    // The head comes at once; only the body is slow.
    QVERIFY(result.status != 0);
    // A trickling answer fails on time; the stream instead runs past the size limit within the
    // time, which shows it was not slowed.
    if (trickles)
        QVERIFY2(result.error.contains(QStringLiteral("not whole within 500 ms")), qPrintable(result.error));
    else
        QVERIFY2(result.error.contains(QStringLiteral("larger than 4096 bytes")), qPrintable(result.error));
}

void TestLiveSim::faultIsUsedUpAfterItsTimes()
{
    // The fault applies only to room 700 and only twice; the third request is answered normally.
    sim->control(
        "fault", R"({"path": "/xlive/web-room/v1/index/getInfoByRoom", "room": "700", "status": 503, "times": 2})");
    // Another room's request neither gets the fault nor uses up one of its times.
    QCOMPARE(service::httpGet(service::getInfoByRoomUrl("701")).status, 200); // another room
    QCOMPARE(service::httpGet(service::getInfoByRoomUrl("700")).status, 503);
    QCOMPARE(service::httpGet(service::getInfoByRoomUrl("700")).status, 503);
    QCOMPARE(service::httpGet(service::getInfoByRoomUrl("700")).status, 200);
}

namespace {

// Everything the server sends for one GET, up to its closing the connection.
QByteArray rawAnswer(quint16 port, const QByteArray& target)
{
    // A bare socket shows the answer exactly as sent, including a cut body that an HTTP client
    // would hide behind an error.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Reads until the server closes the connection, with a 20 s ceiling; each wait is at most a
    // second, so a close is seen quickly.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
        socket.waitForReadyRead(1000);
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

} // namespace

// The head promises the whole body; the connection closes before it is all there. A cut
// stream stops mid-way without the chunked body's last chunk.
void TestLiveSim::cutAnswerEndsBeforeItsPromisedLength_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fault");
    // For a 600-byte answer, -1 expects exactly 300 bytes.
    QTest::addColumn<int>("bodyBytes"); // of the data itself; -1: about half of the promised length
    QTest::newRow("half a room info") << QByteArray("/xlive/web-room/v1/index/getInfoByRoom?room_id=700")
                                      << QByteArray(
                                             R"({"path": "/xlive/web-room/v1/index/getInfoByRoom", "cut": true})")
                                      << -1;
    QTest::newRow("some bytes of a page")
        << QByteArray("/pages/vtb") << QByteArray(R"({"path": "/pages/vtb", "cutAfterBytes": 10})") << 10;
    QTest::newRow("half a picture") << QByteArray("/images/pay.jpg")
                                    << QByteArray(R"({"path": "/images/pay.jpg", "cut": true})") << -1;
    // A cut of 100001 bytes stops partway through a tag, not on a boundary.
    QTest::newRow("a stream mid-tag") << QByteArray("/stream/700/80.flv")
                                      << QByteArray(R"({"path": "/stream/700/80.flv", "cutAfterBytes": 100001})")
                                      << 100001;
}

void TestLiveSim::cutAnswerEndsBeforeItsPromisedLength()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fault);
    QFETCH(int, bodyBytes);
    // Speed 0 delivers the stream's bytes at once, so the cut is reached without waiting on pace.
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 0}})");
    sim->control("fault", fault);
    const QByteArray answer = rawAnswer(sim->httpPort(), target);
    const int headEnd = answer.indexOf("\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && headEnd > 0, answer.left(200).constData());
    const QByteArray head = answer.left(headEnd).toLower();
    QByteArray body = answer.mid(headEnd + 4);
    // A stream is sent chunked; its data is rebuilt from the chunks and must not end with the
    // zero-size last chunk.
    if (head.contains("transfer-encoding: chunked")) {
        QVERIFY(!body.endsWith("0\r\n\r\n"));
        QByteArray data;
        int at = 0;
        while (at < body.size()) {
            const int lineEnd = body.indexOf("\r\n", at);
            QVERIFY(lineEnd > at);
            // The chunk size is hex; after the data comes another CRLF, so the next size line
            // starts 2 + size + 2 bytes on.
            const int size = body.mid(at, lineEnd - at).toInt(nullptr, 16);
            // For the chunk that was cut, mid returns only the bytes that arrived.
            data += body.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        QVERIFY(data.startsWith("FLV"));
        QCOMPARE(data.size(), bodyBytes);
    } else {
        // The head was lowercased, so "content-length:" is found whatever the server's case; the
        // 15 skips that label.
        const int promised = head.mid(head.indexOf("content-length:") + 15).split('\r').value(0).trimmed().toInt();
        QVERIFY2(promised > body.size(), qPrintable(QStringLiteral("%1 of %2").arg(body.size()).arg(promised)));
        // E.g. a promised length of 600 with -1 expects 300 bytes, an exact half rounded down.
        QCOMPARE(body.size(), bodyBytes < 0 ? promised / 2 : bodyBytes);
    }
    // The program's client sees the cut as a failed request.
    if (!target.startsWith("/stream")) {
        // The fault is still in force, so this second request is cut too.
        const service::HttpResult cut = service::httpGet(url(QString::fromLatin1(target)));
        QVERIFY2(!cut.ok, cut.body.left(100).constData());
    }
    // The fault holds until cleared; then the whole answer comes again.
    sim->control("faults/clear", "{}");
    // The stream is left out of both client checks; only its raw bytes are checked above.
    if (!target.startsWith("/stream"))
        QVERIFY(service::httpGet(url(QString::fromLatin1(target))).ok);
}

// A stream under way stops mid-way when the test cuts it; another room's stream goes on.
void TestLiveSim::streamsCutOnDemand()
{
    // Real-time speed keeps both streams open for as long as the test needs.
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 1}})");
    sim->control("room", R"({"roomId": 701, "liveStatus": 1, "stream": {"speed": 1}})");
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> cut(manager.get(QNetworkRequest(url("/stream/700/80.flv"))));
    std::unique_ptr<QNetworkReply> kept(manager.get(QNetworkRequest(url("/stream/701/80.flv"))));
    // Both streams must be under way before the cut, so that the cut is known to stop a running
    // stream.
    QTRY_VERIFY_WITH_TIMEOUT(cut->bytesAvailable() > 0 && kept->bytesAvailable() > 0, 10000);
    sim->control("streams/cut", R"({"roomId": 700})");
    QTRY_VERIFY_WITH_TIMEOUT(cut->isFinished(), 5000);
    // A cut mid-way is seen by the client as an error, not as a normal end.
    QVERIFY(cut->error() != QNetworkReply::NoError);
    QVERIFY(!kept->isFinished());
    kept->abort();
}

// Every stream that is over leaves one entry with the bytes of FLV data it sent and their
// digest, so that a test can hold a recording against what was sent.
void TestLiveSim::streamLogTellsWhatWasSent_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("how");
    // Each row ends the stream its own way, with the server-side stop reason it should log: ended
    // on its own, cut by a fault, or stalled with the connection still open.
    QTest::newRow("ended") << QByteArray(R"({"speed": 0, "endAfterBytes": 123457})") << QByteArray() << 123457 << "end";
    QTest::newRow("cut") << QByteArray(R"({"speed": 0})")
                         << QByteArray(R"({"path": "/stream/700/80.flv", "cutAfterBytes": 70001})") << 70001 << "cut";
    QTest::newRow("stalled") << QByteArray(R"({"speed": 0, "stallAfterBytes": 5000})") << QByteArray() << 5000
                             << "stall";
}

void TestLiveSim::streamLogTellsWhatWasSent()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, fault);
    QFETCH(int, bytes);
    QFETCH(QString, how);
    sim->control("room", "{\"roomId\": 700, \"stream\": " + stream + "}");
    if (!fault.isEmpty())
        sim->control("fault", fault);
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url("/stream/700/80.flv"))));
    QByteArray received;
    // The comma expression reads what has come before each check; a stalled stream never finishes,
    // so the byte count ends the wait.
    QTRY_VERIFY_WITH_TIMEOUT((received += reply->readAll(), received.size() >= bytes || reply->isFinished()), 10000);
    // The entry is written when the server considers the stream over, which may be a little after
    // the last byte arrives.
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->streamsSent("700").size()), 1, 5000);
    // Bytes that came after the wait above are still counted before comparing.
    received += reply->readAll();
    const auto sent = sim->streamsSent("700")[0];
    QCOMPARE(received.size(), bytes);
    QCOMPARE(sent["bytes"].get<int>(), bytes);
    // The digest covers exactly the bytes received, so a recording can be held against it.
    QCOMPARE(QByteArray::fromStdString(sent["sha256"].get<std::string>()),
        QCryptographicHash::hash(received, QCryptographicHash::Sha256).toHex());
    QCOMPARE(QString::fromStdString(sent["how"].get<std::string>()), how);
    QCOMPARE(QString::fromStdString(sent["quality"].get<std::string>()), QStringLiteral("80"));
    reply->abort();
    QTest::qWait(300);
    // Aborting after the entry is written must not log the stream a second time.
    QCOMPARE(int(sim->streamsSent("700").size()), 1); // once per stream
}

// A client that goes away mid-stream: the entry tells what was written before it went.
void TestLiveSim::streamLogOfAStreamTheClientLeft()
{
    // A one-second burst at real-time speed sends over 20000 bytes early, yet leaves the stream
    // open.
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 1, "burstMs": 1000}})");
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url("/stream/700/80.flv"))));
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += reply->readAll(), received.size() > 20000), 10000);
    // No entry while the stream is still running.
    QVERIFY(sim->streamsSent("700").empty());
    reply->abort();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->streamsSent("700").size()), 1, 5000);
    const auto sent = sim->streamsSent("700")[0];
    QCOMPARE(QString::fromStdString(sent["how"].get<std::string>()), QStringLiteral("closed"));
    // The server may have written bytes the client never read before it went away.
    QVERIFY(sent["bytes"].get<qint64>() >= received.size());
}

void TestLiveSim::danmakuFaults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("expected"); // refused, silent, cut, message
    QTest::addColumn<QByteArray>("message"); // the bad message's packet body, or the whole message
    // Refused at the handshake, so no connection is ever made.
    QTest::newRow("handshake refused") << QByteArray(R"({"path": "/sub", "status": 500})") << "refused" << QByteArray();
    QTest::newRow("join never answered") << QByteArray(R"({"path": "/sub", "room": "700", "hang": true})") << "silent"
                                         << QByteArray();
    QTest::newRow("cut mid-packet") << QByteArray(R"({"path": "/sub", "room": "700", "cut": true})") << "cut"
                                    << QByteArray();
    QTest::newRow("not JSON") << QByteArray(R"({"path": "/sub", "body": "<html>oops"})") << "message"
                              << QByteArray("<html>oops");
    QTest::newRow("JSON without fields") << QByteArray(R"({"path": "/sub", "json": {"cmd": "DANMU_MSG"}})") << "message"
                                         << QByteArray(R"({"cmd":"DANMU_MSG"})");
    // Four bytes are shorter than a packet header, so packets() finds nothing and the whole
    // message is compared.
    QTest::newRow("not packets") << QByteArray(R"({"path": "/sub", "bodyBase64": "AAAAAQ=="})") << "message"
                                 << QByteArray::fromHex("00000001");
    QTest::newRow("huge packet") << QByteArray(R"({"path": "/sub", "sizeBytes": 3000000})") << "message"
                                 << QByteArray(3000000, 'x');
}

void TestLiveSim::danmakuFaults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, expected);
    QFETCH(QByteArray, message);
    // A plain comment every 100 ms gives the comparisons after a fault is cleared something to
    // wait for.
    sim->control("room", R"({"roomId": 700, "comments": {"intervalMs": 100, "batchSize": 0, "texts": ["好"]}})");
    sim->control("fault", fault);
    QWebSocket socket;
    QList<QByteArray> messages;
    connect(&socket, &QWebSocket::binaryMessageReceived, this, [&](const QByteArray& m) { messages << m; });
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    socket.open(QUrl(sim->wsUrl()));
    if (expected == QLatin1String("refused")) {
        // A refused handshake shows either as a disconnect or as a socket error, depending on when
        // the client notices it.
        QTRY_VERIFY_WITH_TIMEOUT(
            !disconnected.isEmpty() || socket.error() != QAbstractSocket::UnknownSocketError, 10000);
        QVERIFY(connected.isEmpty());
        bool logged = false;
        for (const auto& entry : sim->log())
            logged |= entry.value("event", "") == "refused" && entry.value("status", 0) == 500;
        QVERIFY(logged);
    } else {
        QVERIFY(connected.wait(10000));
        socket.sendBinaryMessage(danmaku::joinPacket("700"));
        if (expected == QLatin1String("silent")) {
            socket.sendBinaryMessage(danmaku::heartbeatPacket());
            // The server logs the hang when it decides not to answer, which shows the join reached
            // it.
            QTRY_VERIFY_WITH_TIMEOUT(sim->log().dump().find("\"fault\":\"hang\"") != std::string::npos, 10000);
            QTest::qWait(1000); // a comment every 100 ms and the heartbeat would have come by now
            QVERIFY(messages.isEmpty());
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        } else if (expected == QLatin1String("cut")) {
            QTRY_VERIFY_WITH_TIMEOUT(!disconnected.isEmpty(), 10000);
            // At most one packet per message shows that the cut came mid-packet rather than after
            // a whole comment.
            for (const QByteArray& m : messages)
                QVERIFY(packets(m).size() <= 1); // never a whole comment
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(messages.size() >= 2, 10000);
            const QByteArray bad = messages.at(1);
            const QList<Packet> inside = packets(bad);
            // A faulty body is wrapped as the body of one message packet; a fault sent as raw
            // bytes arrives as the whole message.
            if (inside.size() == 1 && inside.at(0).operation == danmaku::MessageOperation)
                QCOMPARE(inside.at(0).body, message);
            else
                QCOMPARE(bad, message);
            // The fault holds until cleared; then comments come again on the same connection.
            sim->control("faults/clear", "{}");
            // Needs two more messages, the last of them a comment, so that it is a comment sent
            // after the clear, not one left over from before it.
            const int seen = messages.size();
            QTRY_VERIFY_WITH_TIMEOUT(
                messages.size() > seen + 1 && packets(messages.last()).value(0).body.contains("好"), 10000);
        }
    }
}

namespace {

// Signed by hand with the simulator's fixed keys, whose mixin key is this.
QByteArray handSigned(const QByteArray& sortedQuery)
{
    // The signature is the MD5 of the query, which must already be sorted, followed by the fixed
    // key; its hex is appended as w_rid.
    return sortedQuery + "&w_rid="
        + QCryptographicHash::hash(sortedQuery + "ea1db124af3c7062474693fa704f4ff8", QCryptographicHash::Md5).toHex();
}

QByteArray brotliDecoded(const QByteArray& body)
{
    // The output buffer is 1 MiB; a larger result, like damaged input, gives an empty array.
    size_t size = 1 << 20;
    QByteArray out(int(size), '\0');
    if (BrotliDecoderDecompress(size_t(body.size()), reinterpret_cast<const uint8_t*>(body.constData()), &size,
            reinterpret_cast<uint8_t*>(out.data()))
        != BROTLI_DECODER_RESULT_SUCCESS)
        return {};
    // The decoder leaves the number of bytes written in size.
    out.resize(int(size));
    return out;
}

} // namespace

void TestLiveSim::currentModeAsksWhatTodaysServiceAsks_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<bool>("cookie");
    QTest::addColumn<bool>("referer");
    QTest::addColumn<int>("status");
    // The simulator answers a refused request with status 200 and code -352 in the body.
    QTest::addColumn<bool>("refused"); // code -352
    const QString info = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?");
    QTest::newRow("room info, nothing") << info + "room_id=700" << false << false << 200 << true;
    QTest::newRow("room info, cookie only") << info + "room_id=700" << true << false << 200 << true;
    // A valid signature alone is not enough: the cookie is needed as well.
    QTest::newRow("room info, signed, no cookie")
        << info + handSigned("room_id=700&wts=1702204169") << false << false << 200 << true;
    QTest::newRow("room info, signed") << info + handSigned("room_id=700&wts=1702204169") << true << false << 200
                                       << false;
    QTest::newRow("room info, wrong signature")
        << info + "room_id=700&wts=1702204169&w_rid=8f6f2b5b3d485fe1886cec6a0be8c5d4" << true << false << 200 << true;
    // Signed over unsorted parameters the signature does not match what the server computes from
    // the sorted query.
    QTest::newRow("room info, not sorted")
        << info + handSigned("wts=1702204169&room_id=700") << true << false << 200 << true;
    QTest::newRow("play address, no cookie")
        << "/room/v1/Room/playUrl?cid=700&platform=web&qn=80" << false << false << 200 << true;
    QTest::newRow("play address, cookie")
        << "/room/v1/Room/playUrl?cid=700&platform=web&qn=80" << true << false << 200 << false;
    // Streams want a Referer and refuse with a plain 403, not with code -352; the cookie does not
    // help.
    QTest::newRow("stream, no Referer") << "/stream/700/80.flv" << true << false << 403 << false;
    QTest::newRow("stream, Referer") << "/stream/700/80.flv" << false << true << 200 << false;
    // The keys endpoint is answered without a cookie or a signature.
    QTest::newRow("keys") << "/x/web-interface/nav" << false << false << 200 << false;
}

void TestLiveSim::currentModeAsksWhatTodaysServiceAsks()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(bool, cookie);
    QFETCH(bool, referer);
    QFETCH(int, status);
    QFETCH(bool, refused);
    sim->control("set", R"({"protocol": "current"})");
    // A short stream that ends after 2000 bytes lets the stream rows finish quickly.
    sim->control("room", R"({"roomId": 700, "stream": {"speed": 0, "endAfterBytes": 2000}})");
    service::HttpHeaders headers;
    if (cookie)
        headers.append(qMakePair(QByteArray("Cookie"), QByteArray("buvid3=ABC-1infoc")));
    if (referer)
        headers.append(qMakePair(QByteArray("Referer"), QByteArray("https://live.bilibili.com/")));
    const service::HttpResult result = service::httpGetWith(QUrl(sim->httpBase().toString() + pathAndQuery), headers);
    QCOMPARE(result.status, status);
    // The check looks for "-352" anywhere in the body, so a body with that text elsewhere would
    // also count.
    QCOMPARE(result.body.contains("-352"), refused);
}

void TestLiveSim::currentModeDanmakuWantsAKey()
{
    sim->control("set", R"({"protocol": "current"})");
    sim->control("room", R"({"roomId": 700, "comments": {}})");
    // Connects and starts collecting binary messages; true once the socket is open.
    const auto open = [this](QWebSocket& socket, QList<QByteArray>& messages) {
        connect(&socket, &QWebSocket::binaryMessageReceived, this, [&messages](const QByteArray& m) { messages << m; });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(sim->wsUrl()));
        return connected.wait(10000);
    };

    // The classic join is hung up on, without a reply.
    QWebSocket classic;
    QList<QByteArray> classicMessages;
    QVERIFY(open(classic, classicMessages));
    QSignalSpy closed(&classic, &QWebSocket::disconnected);
    classic.sendBinaryMessage(danmaku::joinPacket("700"));
    // In this mode the classic join is answered by closing the connection.
    QVERIFY(closed.wait(10000));
    QVERIFY(classicMessages.isEmpty());

    // A key for another room does not do either.
    const QByteArray signedQuery = handSigned("id=701&type=0&web_location=444.8&wts=1702204169");
    // The key is fetched for room 701 with a signed query and a cookie holding buvid3 and buvid4.
    const service::HttpResult other = service::httpGetWith(
        QUrl(sim->httpBase().toString() + "/xlive/web-room/v1/index/getDanmuInfo?" + signedQuery),
        {{"Cookie", "buvid3=ABC-1infoc; buvid4=DEF-1-026121715-a+b/c=="}});
    const auto otherKey = nlohmann::ordered_json::parse(other.body.toStdString())["data"]["token"];
    QWebSocket wrong;
    QList<QByteArray> wrongMessages;
    QVERIFY(open(wrong, wrongMessages));
    QSignalSpy wrongClosed(&wrong, &QWebSocket::disconnected);
    // The join names room 700 and uses protocol version 3; its buvid is the buvid3 value of the
    // cookie used to fetch keys.
    nlohmann::ordered_json join {{"uid", 0}, {"roomid", 700}, {"protover", 3}, {"platform", "web"}, {"type", 2},
        {"buvid", "ABC-1infoc"}, {"key", otherKey}};
    wrong.sendBinaryMessage(danmaku::encodePacket(7, 1, QByteArray::fromStdString(join.dump())));
    // A key issued for another room makes the server close the connection.
    QVERIFY(wrongClosed.wait(10000));

    // With the room's own key the join is taken, and batches come brotli-compressed.
    const service::HttpResult answer
        = service::httpGetWith(QUrl(sim->httpBase().toString() + "/xlive/web-room/v1/index/getDanmuInfo?"
                                   + handSigned("id=700&type=0&web_location=444.8&wts=1702204169")),
            {{"Cookie", "buvid3=ABC-1infoc; buvid4=DEF-1-026121715-a+b/c=="}});
    const auto info = nlohmann::ordered_json::parse(answer.body.toStdString());
    // The key answer gives the simulator's own WebSocket port as the host to connect to.
    QCOMPARE(info["data"]["host_list"][0]["ws_port"].get<int>(), int(sim->wsPort()));
    join["key"] = info["data"]["token"];
    QWebSocket keyed;
    QList<QByteArray> messages;
    QVERIFY(open(keyed, messages));
    keyed.sendBinaryMessage(danmaku::encodePacket(7, 1, QByteArray::fromStdString(join.dump())));
    // With the room's own key the join reply comes first, as in classic mode.
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
    QCOMPARE(packets(messages.first()).value(0).operation, quint32(danmaku::JoinReplyOperation));
    sim->control("comment", R"({"roomId": 700, "texts": ["甲", "乙"], "batch": true})");
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
    const QList<Packet> outer = packets(messages.at(1));
    QCOMPARE(outer.size(), 1);
    // Batches in this mode come brotli-compressed rather than zlib-compressed.
    QCOMPARE(outer.at(0).version, quint16(danmaku::BrotliBatchVersion));
    QCOMPARE(packets(brotliDecoded(outer.at(0).body)).size(), 2);
}

// QTEST_GUILESS_MAIN is enough: the sockets and network replies need an event loop, but no
// windows.
QTEST_GUILESS_MAIN(TestLiveSim)
#include "test_live_sim.moc"
