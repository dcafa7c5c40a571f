/*
 * Runs a Qt Test suite against one LiveSim simulator to check that its HTTP and WebSocket answers
 * have the shapes the service uses now. initTestCase starts the simulator once with four rooms
 * that every test shares. Before each test, init resets the protocol, the settings and room 720,
 * and clears the log, so a test may change them without affecting later rows. Each test reads its
 * rows from its _data table, fetches JSON through getJson, compares codes and fields, and often
 * fetches the addresses an answer names to prove the simulator serves them. The helpers in the
 * anonymous namespace sign queries by hand, pull render data out of area pages, decode JWT parts
 * and collect packet bodies from WebSocket messages.
 */
#include "DanmakuPackets.h"
#include "JoinedRoom.h"
#include "danmaku/PacketCodec.h"
#include "service/HttpRequest.h"
#include "support/LiveSim.h"
#include "support/ServiceSamples.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>
#include <memory>
#include <optional>

// The simulator's answers in today's shapes: the play info with its streams and qualities,
// the capped playUrl, room info by id and by user, the strict room info, the hot lists that
// want the live page's access_id (a JWT as the service's, in either form of the page), the
// device cookies finger/spi hands out and signed danmaku info wants, and mirrored comments.
class TestLiveSimCurrent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playInfoOffersWhatTheRoomOffers_data();
    void playInfoOffersWhatTheRoomOffers();
    void playInfoWithoutStreams_data();
    void playInfoWithoutStreams();
    void playUrlIsCappedInCurrentMode_data();
    void playUrlIsCappedInCurrentMode();
    void roomAndUserInfo_data();
    void roomAndUserInfo();
    void currentModeWantsTheCookie_data();
    void currentModeWantsTheCookie();
    void strictRoomInfoRefusesEveryone_data();
    void strictRoomInfoRefusesEveryone();
    void hotListWantsTheAccessId_data();
    void hotListWantsTheAccessId();
    void accessIdHasTheServicesShape_data();
    void accessIdHasTheServicesShape();
    void spiGivesBothBuvidsInTheServicesShape();
    void signedDanmakuInfoWantsBothBuvids_data();
    void signedDanmakuInfoWantsBothBuvids();
    void mirroredCommentsComeTwice_data();
    void mirroredCommentsComeTwice();

private:
    // The base and the path are joined as text, so pathAndQuery must begin with "/" to form a
    // valid address.
    QUrl url(const QString& pathAndQuery) const { return QUrl(sim->httpBase().toString() + pathAndQuery); }
    nlohmann::ordered_json getJson(const QString& pathAndQuery, const service::HttpHeaders& headers = {}) const;
    // Created in initTestCase and kept for the whole run; every test talks to this one instance.
    std::unique_ptr<LiveSim> sim;
};

namespace {

using Json = nlohmann::ordered_json;

// Carries only buvid3. That is enough for the current mode's cookie check, but signed danmaku info
// refuses it because buvid4 is missing.
const service::HttpHeaders kCookie {{"Cookie", "buvid3=ABC-1infoc"}};

// Signed by hand with the simulator's fixed keys, whose mixin key is this.
QByteArray handSigned(const QByteArray& sortedQuery)
{
    // w_rid is the hex MD5 of the query followed by the key. Nothing here sorts the query, so the
    // caller must pass its keys already in order. For example, "room_id=720&wts=1702204169" is
    // sorted because "r" comes before "w".
    return sortedQuery + "&w_rid="
        + QCryptographicHash::hash(sortedQuery + "ea1db124af3c7062474693fa704f4ff8", QCryptographicHash::Md5).toHex();
}

// Parses without exceptions. Malformed input gives nlohmann's discarded value, so a bad body fails
// a later comparison instead of throwing out of the test.
Json parsed(const QByteArray& body)
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// The render data of an area page, from either form the service uses: the window assignment,
// or the __RENDER_DATA__ script holding it URL-encoded.
Json renderData(const QByteArray& page)
{
    // Tries the window assignment first. "." does not match a newline by default, so the
    // assignment must sit on one line. The greedy capture runs to the last "});</script>" on that
    // line.
    const QString text = QString::fromUtf8(page);
    const QRegularExpressionMatch assigned
        = QRegularExpression(QStringLiteral(R"(<script>window\._render_data_ = (\{.*\});</script>)")).match(text);
    if (assigned.hasMatch())
        return parsed(assigned.captured(1).toUtf8());
    // The script form captures everything up to the first "<". The text is percent-encoded and
    // therefore plain ASCII, so toLatin1 loses nothing before it is decoded and parsed.
    const QRegularExpressionMatch script
        = QRegularExpression(QStringLiteral(R"(<script id="__RENDER_DATA__" type="application/json">([^<]*)</script>)"))
              .match(text);
    if (script.hasMatch())
        return parsed(QByteArray::fromPercentEncoding(script.captured(1).toLatin1()));
    // A null Json tells callers that neither form was found; accessId checks is_object for this
    // reason.
    return Json();
}

// JWT parts use the URL-safe alphabet without padding, so Base64UrlEncoding is needed. A token
// with fewer parts gives an empty part through value(), which decodes to an empty array.
QByteArray jwtPart(const QByteArray& token, int part)
{
    return QByteArray::fromBase64(
        token.split('.').value(part), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
}

// The keys of a JSON object, in order.
QStringList keysOf(const Json& object)
{
    // ordered_json keeps insertion order, so comparing two key lists also checks the order of the
    // fields. Anything that is not an object gives an empty list.
    QStringList keys;
    if (object.is_object()) {
        for (auto it = object.begin(); it != object.end(); ++it)
            keys << QString::fromStdString(it.key());
    }
    return keys;
}

// Each stream of a play info answer as "protocol/format/codec", in order.
QStringList streamKinds(const Json& playurl)
{
    // Adds one entry per codec under each format under each stream. The default offer gives three
    // entries: FLV/AVC, then HLS TS/AVC, then HLS fMP4/AVC.
    QStringList kinds;
    for (const Json& stream : playurl["stream"]) {
        for (const Json& format : stream["format"]) {
            for (const Json& codec : format["codec"]) {
                kinds << QStringLiteral("%1/%2/%3")
                             .arg(QString::fromStdString(stream["protocol_name"].get<std::string>()),
                                 QString::fromStdString(format["format_name"].get<std::string>()),
                                 QString::fromStdString(codec["codec_name"].get<std::string>()));
            }
        }
    }
    return kinds;
}

// The bodies of the plain packets of a message (version 0, operation 5).
QList<Json> plainMessages(const QByteArray& message)
{
    QList<Json> found;
    // Keeps only message-operation packets with a non-null body. Heartbeat replies and other
    // operations are dropped, so the caller sees only command bodies.
    for (const DanmakuPacket& packet : danmakuPackets(message)) {
        if (packet.operation == danmaku::MessageOperation && !packet.body.is_null())
            found << packet.body;
    }
    return found;
}

} // namespace

void TestLiveSimCurrent::initTestCase()
{
    // The rooms each test relies on. Room 720 is live in parent area 9, has short id 72, and its
    // stream ends after 3000 bytes. Room 721 is not live. Room 722 is encrypted. Room 723 is live
    // but in area 6, so the area 9 hot list must leave it out.
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 720, "shortId": 72, "uid": 7201, "uname": "主播", "title": "标题", "liveStatus": 1, "parentAreaId": 9,
         "stream": {"speed": 0, "endAfterBytes": 3000}},
        {"roomId": 721, "uid": 7211, "uname": "休息", "title": "下播", "liveStatus": 0},
        {"roomId": 722, "uid": 7221, "liveStatus": 1, "parentAreaId": 1, "encrypted": true},
        {"roomId": 723, "uid": 7231, "liveStatus": 1, "parentAreaId": 6}]})");
    // A failed start aborts the whole run here, because every test needs the simulator.
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestLiveSimCurrent::init()
{
    // Undoes any setting a test may have changed: classic protocol, room info that is not strict,
    // an access id lifetime of 3600000 ms (one hour), and the default area page form.
    sim->control("set",
        R"({"protocol": "classic", "strictRoomInfo": false, "accessIdLifetimeMs": 3600000, "areaPageForm": null})");
    // Returns room 720 to its defaults: FLV and HLS offered, the default qualities (10000, 400,
    // 250, 80 in the play info rows), a working first host and no comments.
    sim->control("room", R"({"roomId": 720, "offer": "flv+hls", "qualities": null, "badFirstHost": false,
        "comments": {}})");
    // Clearing the log means the checks on sim->log() and streamsSent see only the requests of the
    // current row.
    sim->clearLog();
}

Json TestLiveSimCurrent::getJson(const QString& pathAndQuery, const service::HttpHeaders& headers) const
{
    // Does not look at the HTTP status. Only the parsed body matters, and a failed request shows
    // up as a missing or wrong "code".
    return parsed(service::httpGetWith(url(pathAndQuery), headers).body);
}

void TestLiveSimCurrent::playInfoOffersWhatTheRoomOffers_data()
{
    QTest::addColumn<QByteArray>("room"); // fields merged into room 720
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("streams");
    QTest::addColumn<QList<int>>("accepted");
    QTest::addColumn<bool>("badFirstHost");
    const QStringList all {"http_stream/flv/avc", "http_hls/ts/avc", "http_hls/fmp4/avc"};
    // The accepted list that the default qualities produce, used by every row that does not
    // override "qualities".
    const QList<int> fixtures {10000, 400, 250, 80};
    QTest::newRow("default offer, best quality") << QByteArray("{}") << 10000 << 10000 << all << fixtures << false;
    QTest::newRow("HLS MPEG-TS only") << QByteArray(R"({"offer": "hls-ts"})") << 400 << 400
                                      << QStringList {"http_hls/ts/avc"} << fixtures << false;
    QTest::newRow("HLS fMP4 only") << QByteArray(R"({"offer": "hls-fmp4"})") << 250 << 250
                                   << QStringList {"http_hls/fmp4/avc"} << fixtures << false;
    QTest::newRow("HEVC FLV beside AVC HLS")
        << QByteArray(R"({"offer": "hevc-flv"})") << 80 << 80 << QStringList {"http_stream/flv/hevc", "http_hls/ts/avc"}
        << fixtures << false;
    // Quality choice in these rows: 400 is not in [10000, 250, 80], so the answer is the best
    // below it, 250. An ask of 150 lies between 250 and 80, so 80 is chosen. An ask of 80 is below
    // all of [400, 250], so the lowest, 250, is chosen.
    QTest::newRow("not accepted: the best below") << QByteArray(R"({"qualities": [10000, 250, 80]})") << 400 << 250
                                                  << all << QList<int> {10000, 250, 80} << false;
    QTest::newRow("between two: the one below") << QByteArray("{}") << 150 << 80 << all << fixtures << false;
    QTest::newRow("below all: the lowest")
        << QByteArray(R"({"qualities": [400, 250]})") << 80 << 250 << all << QList<int> {400, 250} << false;
    // A refusing first host must come before the working one in url_info. The player is expected
    // to fall through to the second host.
    QTest::newRow("a refusing host first")
        << QByteArray(R"({"badFirstHost": true})") << 10000 << 10000 << all << fixtures << true;
}

void TestLiveSimCurrent::playInfoOffersWhatTheRoomOffers()
{
    QFETCH(QByteArray, room);
    QFETCH(int, asked);
    QFETCH(int, current);
    QFETCH(QStringList, streams);
    QFETCH(QList<int>, accepted);
    QFETCH(bool, badFirstHost);
    // The row's fields are merged into room 720, and roomId is forced so that the control message
    // always targets that room.
    Json fields = parsed(room);
    fields["roomId"] = 720;
    sim->control("room", QByteArray::fromStdString(fields.dump()));
    // Asked by the short id, answered with the long one.
    const Json answer = getJson(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=72&protocol=0,1"
                                               "&format=0,1,2&codec=0&qn=%1&platform=web")
                                    .arg(asked));
    QCOMPARE(answer["code"].get<int>(), 0);
    QCOMPARE(answer["data"]["room_id"].get<qint64>(), qint64(720));
    QCOMPARE(answer["data"]["live_status"].get<int>(), 1);
    const Json& playurl = answer["data"]["playurl_info"]["playurl"];
    // g_qn_desc has five entries in every row, whatever the offer or the accepted list.
    QCOMPARE(playurl["g_qn_desc"].size(), std::size_t(5));
    QCOMPARE(streamKinds(playurl), streams);

    for (const Json& stream : playurl["stream"]) {
        for (const Json& format : stream["format"]) {
            // Only the first codec of each format is checked. In these rows streamKinds shows one
            // codec per format.
            const Json& codec = format["codec"][0];
            QCOMPARE(codec["current_qn"].get<int>(), current);
            QList<int> acceptQn;
            for (const Json& qn : codec["accept_qn"])
                acceptQn << qn.get<int>();
            QCOMPARE(acceptQn, accepted);
            const Json& hosts = codec["url_info"];
            // With badFirstHost there are two hosts, and the refusing one is first. The usable
            // host is always the last one and always the simulator itself.
            QCOMPARE(hosts.size(), std::size_t(badFirstHost ? 2 : 1));
            if (badFirstHost)
                QCOMPARE(hosts[0]["host"].get<std::string>(), std::string("http://127.0.0.1:1"));
            const Json& host = hosts[hosts.size() - 1];
            QCOMPARE(QString::fromStdString(host["host"].get<std::string>()), sim->httpBase().toString());
            QVERIFY(host["stream_ttl"].get<int>() > 0);
            const QString extra = QString::fromStdString(host["extra"].get<std::string>());
            // The chosen quality travels in the query text of "extra". The stream and playlist
            // handlers read it from there, and the log check below relies on that.
            QVERIFY2(extra.contains(QStringLiteral("qn=%1").arg(current)), qPrintable(extra));

            // The address it makes is served: the FLV loop, or a live playlist.
            const QString address = QString::fromStdString(host["host"].get<std::string>()
                + codec["base_url"].get<std::string>() + host["extra"].get<std::string>());
            const service::HttpResult served = service::httpGet(QUrl(address));
            QVERIFY2(served.ok, qPrintable(address + QLatin1Char(' ') + served.error));
            // FLV formats must return an FLV body. HLS formats must return a playlist that starts
            // with "#EXTM3U".
            const bool flv = format["format_name"] == "flv";
            QVERIFY2(flv ? served.body.startsWith("FLV") : served.body.startsWith("#EXTM3U"), qPrintable(address));
        }
    }
    // Every stream served is the quality chosen.
    for (const auto& entry : sim->log()) {
        // Log entries store the quality as a string, so it is compared against
        // std::to_string(current).
        if (entry.value("kind", "") == "stream" || entry.value("kind", "") == "playlist")
            QCOMPARE(entry.value("quality", ""), std::to_string(current));
    }
}

void TestLiveSimCurrent::playInfoWithoutStreams_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("hasData");
    // A room that is not live answers code 0 with data. An unknown room answers 19002000 and an
    // encrypted one 19002003, and neither carries data.
    QTest::newRow("not live") << "721" << 0 << true;
    QTest::newRow("unknown") << "99999" << 19002000 << false;
    QTest::newRow("encrypted") << "722" << 19002003 << false;
}

void TestLiveSimCurrent::playInfoWithoutStreams()
{
    QFETCH(QString, room);
    QFETCH(int, code);
    QFETCH(bool, hasData);
    const Json answer = getJson("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=" + room + "&qn=10000&platform=web");
    QCOMPARE(answer["code"].get<int>(), code);
    if (hasData) {
        QCOMPARE(answer["data"]["live_status"].get<int>(), 0);
        // playurl_info must be present and explicitly null, not merely absent, which is why both
        // contains and is_null are checked.
        QVERIFY(answer["data"].contains("playurl_info") && answer["data"]["playurl_info"].is_null());
    } else {
        QVERIFY(answer["data"].is_null());
    }
}

void TestLiveSimCurrent::playUrlIsCappedInCurrentMode_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("current");
    // Only the current mode caps quality, and it caps at 250 with qualities [10000, 250, 80]. An
    // ask of 10000 or 400 gives 250, and an ask of 80 stays 80. The classic mode returns 10000 as
    // asked.
    QTest::newRow("classic, 原画") << "classic" << 10000 << 10000;
    QTest::newRow("current, 原画 capped") << "current" << 10000 << 250;
    QTest::newRow("current, 蓝光 capped") << "current" << 400 << 250;
    QTest::newRow("current, 流畅 kept") << "current" << 80 << 80;
}

void TestLiveSimCurrent::playUrlIsCappedInCurrentMode()
{
    QFETCH(QString, protocol);
    QFETCH(int, asked);
    QFETCH(int, current);
    // Qualities are set before the protocol, and both stay in effect until init resets them for
    // the next row.
    sim->control("room", R"({"roomId": 720, "qualities": [10000, 250, 80]})");
    sim->control("set", QStringLiteral(R"({"protocol": "%1"})").arg(protocol).toUtf8());
    // The cookie is sent because the current mode answers -352 without it.
    const Json answer = getJson(QStringLiteral("/room/v1/Room/playUrl?cid=720&platform=web&qn=%1").arg(asked), kCookie);
    QCOMPARE(answer["code"].get<int>(), 0);
    const Json& data = answer["data"];
    // accept_quality lists the qualities as strings, in the room's order, unlike the integer
    // current_quality.
    QCOMPARE(data["accept_quality"], Json::array({"10000", "250", "80"}));
    QCOMPARE(data["current_quality"].get<int>(), current);
    // current_qn appears only in the current mode's answer, and the classic answer must not
    // contain it.
    if (protocol == QLatin1String("current"))
        QCOMPARE(data["current_qn"].get<int>(), current);
    else
        QVERIFY(!data.contains("current_qn"));
    const QString address = QString::fromStdString(data["durl"][0]["url"].get<std::string>());
    QVERIFY2(address.endsWith(QStringLiteral("/%1.flv").arg(current)), qPrintable(address));
    // The FLV address is fetched with a Referer header, and the body must begin with "FLV".
    const service::HttpResult stream
        = service::httpGetWith(QUrl(address), {{"Referer", "https://live.bilibili.com/720"}});
    QVERIFY(stream.ok && stream.body.startsWith("FLV"));
    // The simulator may log the stream after the response body has already arrived, so this polls
    // for up to 5 s for exactly one logged stream.
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->streamsSent("720").size()), 1, 5000);
    QCOMPARE(sim->streamsSent("720")[0]["quality"].get<std::string>(), std::to_string(current));
}

void TestLiveSimCurrent::roomAndUserInfo_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected"); // fields of data (for get_info) or of data.info and data.room_id
    QTest::newRow("room by long id") << "/room/v1/Room/get_info?room_id=720" << 0
                                     << QByteArray(R"({"room_id": 720, "short_id": 72, "uid": 7201, "title": "标题",
                                            "live_status": 1})");
    QTest::newRow("room by short id") << "/room/v1/Room/get_info?room_id=72" << 0
                                      << QByteArray(R"({"room_id": 720, "short_id": 72, "uid": 7201})");
    QTest::newRow("room not live") << "/room/v1/Room/get_info?room_id=721" << 0
                                   << QByteArray(R"({"room_id": 721, "live_status": 0, "title": "下播"})");
    // Unknown rooms here answer code 1 with null data, unlike play info's 19002000.
    QTest::newRow("unknown room") << "/room/v1/Room/get_info?room_id=99999" << 1 << QByteArray("null");
    QTest::newRow("encrypted room") << "/room/v1/Room/get_info?room_id=722" << 19002003 << QByteArray("null");
    QTest::newRow("user") << "/live_user/v1/Master/info?uid=7201" << 0
                          << QByteArray(R"({"info": {"uid": 7201, "uname": "主播"}, "room_id": 720})");
    QTest::newRow("user of a room not live")
        << "/live_user/v1/Master/info?uid=7211" << 0
        << QByteArray(R"({"info": {"uid": 7211, "uname": "休息"}, "room_id": 721})");
    QTest::newRow("unknown user") << "/live_user/v1/Master/info?uid=1" << 1 << QByteArray("null");
}

void TestLiveSimCurrent::roomAndUserInfo()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    // Every row is checked in both protocols. The cookie is always sent so that the current mode
    // does not refuse.
    for (const char* protocol : {"classic", "current"}) {
        sim->control("set", QByteArray(R"({"protocol": ")") + protocol + "\"}");
        const Json answer = getJson(pathAndQuery, kCookie);
        QCOMPARE(answer["code"].get<int>(), code);
        const Json wanted = parsed(expected);
        // An expected value of "null" means data must be null. The picture checks are skipped and
        // the loop moves on to the next protocol.
        if (wanted.is_null()) {
            QVERIFY(answer["data"].is_null());
            continue;
        }
        // Only the fields the row lists are compared, with at most one nested object. Comparing
        // dump() text checks the JSON types too, for example 720 against "720".
        for (auto it = wanted.begin(); it != wanted.end(); ++it) {
            if (it.value().is_object()) {
                for (auto inner = it.value().begin(); inner != it.value().end(); ++inner)
                    QCOMPARE(answer["data"][it.key()][inner.key()].dump(), inner.value().dump());
            } else {
                QCOMPARE(answer["data"][it.key()].dump(), it.value().dump());
            }
        }
        // The pictures it names are served.
        const Json& data = answer["data"];
        // User answers name a picture in info.face. Room answers name user_cover and a keyframe,
        // and all of these must be fetchable.
        const std::string picture
            = data.contains("info") ? data["info"]["face"].get<std::string>() : data["user_cover"].get<std::string>();
        QVERIFY(service::httpGet(QUrl(QString::fromStdString(picture))).ok);
        if (!data.contains("info"))
            QVERIFY(service::httpGet(QUrl(QString::fromStdString(data["keyframe"].get<std::string>()))).ok);
    }
}

void TestLiveSimCurrent::currentModeWantsTheCookie_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<bool>("cookie");
    QTest::addColumn<int>("code");
    const QString playInfo = QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=720&protocol=0,1"
                                            "&format=0,1,2&codec=0&qn=10000&platform=web");
    // -352 is the refusal code in this suite. The unsigned row with a cookie shows that play info
    // needs only the cookie in the current mode.
    QTest::newRow("play info, no cookie") << playInfo << false << -352;
    QTest::newRow("play info, cookie, not signed") << playInfo << true << 0;
    QTest::newRow("room info, no cookie") << "/room/v1/Room/get_info?room_id=720" << false << -352;
    QTest::newRow("room info, cookie") << "/room/v1/Room/get_info?room_id=720" << true << 0;
    QTest::newRow("user, no cookie") << "/live_user/v1/Master/info?uid=7201" << false << -352;
    QTest::newRow("user, cookie") << "/live_user/v1/Master/info?uid=7201" << true << 0;
}

void TestLiveSimCurrent::currentModeWantsTheCookie()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(bool, cookie);
    QFETCH(int, code);
    sim->control("set", R"({"protocol": "current"})");
    QCOMPARE(getJson(pathAndQuery, cookie ? kCookie : service::HttpHeaders {})["code"].get<int>(), code);
    // The classic form asks for nothing.
    sim->control("set", R"({"protocol": "classic"})");
    // The same request in the classic mode, without any headers, must answer 0.
    QCOMPARE(getJson(pathAndQuery)["code"].get<int>(), 0);
}

void TestLiveSimCurrent::strictRoomInfoRefusesEveryone_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("query");
    QTest::newRow("classic") << "classic"
                             << "room_id=720";
    // The current mode's row sends a hand-signed query. The classic row sends the bare room_id.
    QTest::newRow("current, signed, with the cookie")
        << "current" << QString::fromLatin1(handSigned("room_id=720&wts=1702204169"));
}

void TestLiveSimCurrent::strictRoomInfoRefusesEveryone()
{
    QFETCH(QString, protocol);
    QFETCH(QString, query);
    const QString path = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?") + query;
    sim->control("set", QStringLiteral(R"({"protocol": "%1"})").arg(protocol).toUtf8());
    QCOMPARE(getJson(path, kCookie)["code"].get<int>(), 0);
    // Only strictRoomInfo changes, so the row's protocol and the cookie remain the same, and the
    // refusal comes from strictness alone.
    sim->control("set", R"({"strictRoomInfo": true})");
    QCOMPARE(getJson(path, kCookie)["code"].get<int>(), -352);
    // The other room addresses still answer.
    QCOMPARE(getJson("/room/v1/Room/get_info?room_id=720", kCookie)["code"].get<int>(), 0);
    // Switching strictness off must restore the answer. init would also reset it before the next
    // row.
    sim->control("set", R"({"strictRoomInfo": false})");
    QCOMPARE(getJson(path, kCookie)["code"].get<int>(), 0);
}

void TestLiveSimCurrent::hotListWantsTheAccessId_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<QString>("webId"); // none, current, stale, or script (current, from the script form)
    QTest::addColumn<bool>("listed");
    QTest::newRow("current, nothing") << "current" << false << "none" << false;
    QTest::newRow("current, signed without w_webid") << "current" << true << "none" << false;
    QTest::newRow("current, w_webid not signed") << "current" << false << "current" << false;
    QTest::newRow("current, signed with a stale w_webid") << "current" << true << "stale" << false;
    QTest::newRow("current, signed with the page's w_webid") << "current" << true << "current" << true;
    QTest::newRow("current, signed with the w_webid of the page's script form")
        << "current" << true << "script" << true;
    QTest::newRow("classic, nothing") << "classic" << false << "none" << true;
}

void TestLiveSimCurrent::hotListWantsTheAccessId()
{
    QFETCH(QString, protocol);
    QFETCH(bool, sign);
    QFETCH(QString, webId);
    QFETCH(bool, listed);
    // Fetches the area 9 page and returns its access_id. A page without render data or without the
    // field gives an empty id.
    const auto accessId = [this] {
        const Json render = renderData(service::httpGet(url("/room/p/eden/area-tags?parentAreaId=9&areaId=0")).body);
        return render.is_object() && render["access_id"].is_string()
            ? QByteArray::fromStdString(render["access_id"].get<std::string>())
            : QByteArray();
    };
    // The script form is switched on before the first fetch, so the id comes from the
    // __RENDER_DATA__ form of the page.
    if (webId == QLatin1String("script"))
        sim->control("set", R"({"areaPageForm": "script"})");
    QByteArray id = accessId();
    // A JWT has three dot-separated parts, so there are exactly two dots.
    QCOMPARE(id.count('.'), 2);
    QCOMPARE(accessId(), id); // the same until it expires
    QVERIFY(!sim->requests("/room/p/eden/area-tags").empty());
    if (webId == QLatin1String("stale")) {
        // A 500 ms lifetime makes the id change soon. The poll waits up to 5 s for a new one, and
        // the earlier id becomes the stale w_webid.
        sim->control("set", R"({"accessIdLifetimeMs": 500})");
        const QByteArray before = accessId();
        QTRY_VERIFY_WITH_TIMEOUT(accessId() != before, 5000);
        id = before;
    }

    sim->control("set", QStringLiteral(R"({"protocol": "%1"})").arg(protocol).toUtf8());
    // The keys are appended in sorted order (page, parent_area_id, platform, w_webid, wts), as
    // handSigned requires. Signing after w_webid is added puts it under the signature.
    QByteArray query = "page=1&parent_area_id=9&platform=web";
    if (webId != QLatin1String("none"))
        query += "&w_webid=" + id;
    query += "&wts=1702204169";
    if (sign)
        query = handSigned(query);
    const Json answer = getJson("/xlive/web-interface/v1/second/getList?" + QString::fromLatin1(query), kCookie);
    // Every refused row must answer exactly -352, and there is no list to check.
    if (!listed) {
        QCOMPARE(answer["code"].get<int>(), -352);
        return;
    }
    QCOMPARE(answer["code"].get<int>(), 0);
    QStringList rooms;
    for (const Json& entry : answer["data"]["list"])
        rooms << QString::number(entry["roomid"].get<qint64>());
    QCOMPARE(rooms, QStringList {"720"}); // the live room of area 9; 723 is in area 6
}

void TestLiveSimCurrent::accessIdHasTheServicesShape_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("expected"); // of every page: assignment or script; "" when they take turns
    // The empty form leaves init's null setting, which the suite expects to give the assignment
    // form.
    QTest::newRow("the render data assignment by default") << ""
                                                           << "assignment";
    QTest::newRow("the render data script") << "script"
                                            << "script";
    // Which form comes first depends on the pages the simulator sent before.
    QTest::newRow("each form in turn") << "alternate"
                                       << "";
}

// The area page hands out a JWT as the service's (header, payload fields and signature length
// of the sample), in the form the scenario asks for; the same token in every form.
void TestLiveSimCurrent::accessIdHasTheServicesShape()
{
    QFETCH(QString, form);
    QFETCH(QString, expected);
    // An empty form sends nothing, keeping init's default.
    if (!form.isEmpty())
        sim->control("set", Json {{"areaPageForm", form.toStdString()}}.dump().c_str());
    // Trimmed so that a trailing newline in the sample file does not change the part lengths
    // compared below.
    const QByteArray sample = serviceSample("w_webid.txt").trimmed();
    QByteArray first;
    // Empty until the first page, so the alternating row cannot compare the first page with
    // anything. It starts comparing from the second page.
    std::optional<bool> lastWasScript;
    // Three pages are enough to see the forms alternate twice and to show the token staying the
    // same in every form.
    for (int i = 0; i < 3; ++i) {
        const QByteArray page = service::httpGet(url("/room/p/eden/area-tags?parentAreaId=9&areaId=0")).body;
        const bool script = page.contains("id=\"__RENDER_DATA__\"");
        // Each page must carry exactly one form, never both and never neither.
        QCOMPARE(page.contains("window._render_data_ = "), !script);
        if (expected.isEmpty()) {
            if (lastWasScript)
                QCOMPARE(script, !*lastWasScript);
        } else {
            QCOMPARE(script, expected == QLatin1String("script"));
        }
        lastWasScript = script;
        const Json render = renderData(page);
        QVERIFY(render.is_object() && render["access_id"].is_string());
        const QByteArray token = QByteArray::fromStdString(render["access_id"].get<std::string>());
        if (first.isEmpty())
            first = token;
        QCOMPARE(token, first);
    }
    QCOMPARE(first.count('.'), 2);
    // Base64url parts and dots only, with no padding and no characters that would need escaping in
    // a query.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_.-]+$")).match(QString::fromLatin1(first)).hasMatch());
    // The header part must equal the sample's text exactly, while the signature need only match in
    // length.
    QCOMPARE(first.split('.').at(0), sample.split('.').at(0));
    QCOMPARE(first.split('.').at(2).size(), sample.split('.').at(2).size());
    // The signature decodes to 256 bytes.
    QCOMPARE(jwtPart(first, 2).size(), 256);
    const Json payload = parsed(jwtPart(first, 1));
    // The payload must have the sample's keys in the sample's order, with the fixed issuer and a
    // ttl of 86400.
    QCOMPARE(keysOf(payload), keysOf(parsed(jwtPart(sample, 1))));
    QCOMPARE(payload["iss"].get<std::string>(), std::string("gaia"));
    QCOMPARE(payload["ttl"].get<int>(), 86400);
    // A length within 64 characters of the sample's allows the payload values to differ.
    QVERIFY2(qAbs(first.size() - sample.size()) < 64, first.constData());
}

void TestLiveSimCurrent::spiGivesBothBuvidsInTheServicesShape()
{
    // The shapes of the sample's values: an upper-case UUID, digits and "infoc"; an upper-case
    // UUID, digits, a stamp and base64 text.
    const QRegularExpression b3(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}[0-9]{5}infoc$"));
    // b4 adds a nine-digit stamp and base64 text after the same UUID-and-digits start as b3.
    const QRegularExpression b4(
        QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}[0-9]{5}-[0-9]{9}-[A-Za-z0-9+/]+={0,2}$"));
    const Json sample = parsed(serviceSample("finger-spi.json"));
    const Json answer = getJson("/x/frontend/finger/spi");
    // Top-level and data keys must match the sample's, in order.
    QCOMPARE(keysOf(answer), keysOf(sample));
    QCOMPARE(keysOf(answer["data"]), keysOf(sample["data"]));
    // The sample goes through the same checks, which proves the two patterns fit the sample's
    // values as well as the simulator's.
    for (const Json* spi : {&sample, &answer}) {
        QCOMPARE((*spi)["code"].get<int>(), 0);
        QVERIFY(b3.match(QString::fromStdString((*spi)["data"]["b_3"].get<std::string>())).hasMatch());
        QVERIFY(b4.match(QString::fromStdString((*spi)["data"]["b_4"].get<std::string>())).hasMatch());
    }
}

void TestLiveSimCurrent::signedDanmakuInfoWantsBothBuvids_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("answered");
    // Both cookies present with non-empty values; buvid4 has the same shape as b4, trimmed.
    const QByteArray both = "buvid3=ABC-1infoc; buvid4=DEF-1-026121715-a+b/c==";
    QTest::newRow("signed with both is answered") << "current" << both << true << true;
    QTest::newRow("signed with buvid3 only is refused")
        << "current" << QByteArray("buvid3=ABC-1infoc") << true << false;
    QTest::newRow("signed with buvid4 only is refused") << "current" << QByteArray("buvid4=DEF-1") << true << false;
    QTest::newRow("signed with an empty buvid4 is refused")
        << "current" << QByteArray("buvid3=ABC-1infoc; buvid4=") << true << false;
    QTest::newRow("signed with buvid3 only is refused in the classic mode too")
        << "classic" << QByteArray("buvid3=ABC-1infoc") << true << false;
    // Without a signature the classic mode asks for no cookie at all; a signature alone is what
    // triggers the check on both buvids.
    QTest::newRow("unsigned in the classic mode wants none") << "classic" << QByteArray() << false << true;
}

void TestLiveSimCurrent::signedDanmakuInfoWantsBothBuvids()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, cookie);
    QFETCH(bool, sign);
    QFETCH(bool, answered);
    sim->control("set", Json {{"protocol", protocol.toStdString()}}.dump().c_str());
    // Keys are already sorted (id, type, web_location, wts), so handSigned can sign the query as
    // it is.
    const QByteArray query = "id=720&type=0&web_location=444.8&wts=1702204169";
    const service::HttpHeaders headers
        = cookie.isEmpty() ? service::HttpHeaders {} : service::HttpHeaders {{"Cookie", cookie}};
    const Json answer = getJson(
        "/xlive/web-room/v1/index/getDanmuInfo?" + QString::fromLatin1(sign ? handSigned(query) : query), headers);
    QCOMPARE(answer["code"].get<int>(), answered ? 0 : -352);
    // A token is present only in answered requests, and refused answers must not leak one.
    QCOMPARE(answer["data"].contains("token"), answered);
}

void TestLiveSimCurrent::mirroredCommentsComeTwice_data()
{
    QTest::addColumn<bool>("mirror");
    QTest::newRow("mirrored") << true;
    QTest::newRow("not mirrored") << false;
}

void TestLiveSimCurrent::mirroredCommentsComeTwice()
{
    QFETCH(bool, mirror);
    // Comments arrive every 150 ms from the two texts. mirror decides whether each original is
    // followed by a DANMU_MSG_MIRROR copy.
    sim->control("room",
        QStringLiteral(R"({"roomId": 720, "comments": {"intervalMs": 150, "batchSize": 0, "mirror": %1,
            "texts": ["一", "二"]}})")
            .arg(mirror ? "true" : "false")
            .toUtf8());
    JoinedRoom client;
    QVERIFY(client.join(sim->wsUrl(), "720"));
    const QList<QByteArray>& messages = client.messages;
    // Polls for up to 10 s until the join reply and at least three more messages have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(messages.size() >= 4, 10000); // the join reply, then comments
    // An injected comment marks the end. Once "推" is seen, bodies holds everything received up to
    // it.
    sim->control("comment", R"({"roomId": 720, "texts": ["推"]})");
    QList<Json> bodies;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // messages keeps growing while the poll runs, so bodies is rebuilt from the start on
            // every attempt.
            bodies.clear();
            for (const QByteArray& message : messages)
                bodies << plainMessages(message);
            for (const Json& body : bodies) {
                if (body.is_object() && body.contains("info") && body["info"][1] == "推")
                    return true;
            }
            return false;
        }(),
        10000);

    int originals = 0;
    for (int i = 0; i < bodies.size(); ++i) {
        const Json& body = bodies.at(i);
        QVERIFY(body.is_object() && body.contains("cmd") && body.contains("info"));
        // Any body that is not an original must be a mirror. Mirrors are checked through the
        // original before them.
        if (body["cmd"] != "DANMU_MSG") {
            QCOMPARE(body["cmd"], Json("DANMU_MSG_MIRROR"));
            continue;
        }
        ++originals;
        const Json& meta = body["info"][0];
        if (!mirror) {
            // Without mirroring, info[0] has 15 fields, and the next body, if any, must be another
            // original rather than a mirror.
            QCOMPARE(meta.size(), std::size_t(15));
            QVERIFY(i + 1 == bodies.size() || bodies.at(i + 1)["cmd"] == "DANMU_MSG");
            continue;
        }
        // The original says it is mirrored, in the JSON text of info[0][15].extra...
        QVERIFY(meta.size() > 15 && meta[15]["extra"].is_string());
        const Json extra = Json::parse(meta[15]["extra"].get<std::string>(), nullptr, false);
        QCOMPARE(extra["is_mirror"], Json(true));
        QCOMPARE(extra["content"], body["info"][1]);
        // ...and its mirror follows with the very same info.
        QVERIFY(i + 1 < bodies.size());
        QCOMPARE(bodies.at(i + 1)["cmd"], Json("DANMU_MSG_MIRROR"));
        QCOMPARE(bodies.at(i + 1)["info"].dump(), body["info"].dump());
    }
    // At least three originals must have arrived before the injected comment was found.
    QVERIFY(originals >= 3);
    int mirrors = 0;
    for (const Json& body : bodies)
        mirrors += body["cmd"] == "DANMU_MSG_MIRROR" ? 1 : 0;
    // Together with the check that a mirror follows each original, equal counts mean each original
    // has exactly one mirror and no mirror stands alone.
    QCOMPARE(mirrors, mirror ? originals : 0);
}

// No GUI is needed; the core event loop is enough for the sockets, the HTTP calls and the QTRY
// polling.
QTEST_GUILESS_MAIN(TestLiveSimCurrent)
#include "test_live_sim_current.moc"
