/*
 * Tests the live service's address builders, POST bodies and answer readers, partly against a
 * LiveSim simulator that serves three rooms and logs each request. The address and body tests send
 * what a builder made, then read back from the log the path, query or body the simulator received,
 * so encoding is checked as it went over the wire. The reader tests feed answers, well formed and
 * damaged, to readRoomInfo, readRoomGetInfo, readMasterName and readStreamUrl. Each reader returns
 * an empty optional and an error for an answer it cannot read. roomInfoFromTheSimulator joins the
 * two halves by reading a real answer from the simulator.
 */
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/RoomInfo.h"
#include "support/LiveSim.h"

#include <QtTest>

// The live service's addresses and answers, against the simulator.
class TestLiveApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addressesArePercentEncoded_data();
    void addressesArePercentEncoded();
    void postBodiesAreExact_data();
    void postBodiesAreExact();
    void readRoomInfo_data();
    void readRoomInfo();
    void roomInfoFromTheSimulator_data();
    void roomInfoFromTheSimulator();
    void readRoomGetInfo_data();
    void readRoomGetInfo();
    void readMasterName_data();
    void readMasterName();
    void readStreamUrl_data();
    void readStreamUrl();

private:
    // Started in initTestCase and shared by every test.
    std::unique_ptr<LiveSim> sim;
};

void TestLiveApi::initTestCase()
{
    // Room 21000001 has the short number 7 and is live, 21000002 has status 2, and 21000003 is
    // encrypted. roomInfoFromTheSimulator and postBodiesAreExact rely on these values.
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 21000001, "shortId": 7, "uid": 501, "uname": "甲", "title": "直播中", "liveStatus": 1},
        {"roomId": 21000002, "uid": 502, "uname": "乙", "title": "轮播", "liveStatus": 2},
        {"roomId": 21000003, "uid": 503, "uname": "丙", "title": "锁", "liveStatus": 1, "encrypted": true}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    // After this call the builders' addresses reach the simulator, which every log check below
    // depends on.
    sim->useEndpoints();
}

void TestLiveApi::addressesArePercentEncoded_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");

    // A room id made of slashes, dot segments, ?, #, & and =, which would change the path or query
    // if passed raw, plus a space and a non-ASCII character.
    const QString hostile = QStringLiteral("1/../../x?y=1#z&room_id=2 房");
    // Each of those characters percent-encoded, so the id stays one path segment or one query
    // value.
    const QString encoded = QStringLiteral("1%2F..%2F..%2Fx%3Fy%3D1%23z%26room_id%3D2%20%E6%88%BF");
    QTest::newRow("room info") << service::getInfoByRoomUrl(hostile)
                               << QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom")
                               << QStringLiteral("room_id=") + encoded;
    // The fixed parameters keep their order, and only the id is encoded; the comma in protocol=0,1
    // is left as it is.
    QTest::newRow("play address") << service::playUrl(hostile, 80) << QStringLiteral("/room/v1/Room/playUrl")
                                  << QStringLiteral("cid=%1&platform=web&qn=80").arg(encoded);
    QTest::newRow("play info")
        << service::roomPlayInfoUrl(hostile, 10000) << QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo")
        << QStringLiteral("room_id=%1&protocol=0,1&format=0,1,2&codec=0&qn=10000&platform=web").arg(encoded);
    QTest::newRow("followings") << service::followingsUrl(hostile, 3) << QStringLiteral("/x/relation/followings")
                                << QStringLiteral("vmid=%1&pn=3").arg(encoded);
    QTest::newRow("room page") << service::roomPageUrl(hostile) << QStringLiteral("/room/") + encoded << QString();
    // An ordinary id passes unchanged into the path.
    QTest::newRow("plain room page") << service::roomPageUrl(QStringLiteral("7")) << QStringLiteral("/room/7")
                                     << QString();
    // Numeric arguments go into the query as plain digits.
    QTest::newRow("hot list") << service::hotListUrl(9, 2) << QStringLiteral("/xlive/web-interface/v1/second/getList")
                              << QStringLiteral("platform=web&parent_area_id=9&page=2");
    QTest::newRow("room get_info") << service::roomGetInfoUrl(hostile) << QStringLiteral("/room/v1/Room/get_info")
                                   << QStringLiteral("room_id=") + encoded;
    QTest::newRow("streamer info") << service::masterInfoUrl(501) << QStringLiteral("/live_user/v1/Master/info")
                                   << QStringLiteral("uid=501");
    QTest::newRow("area page") << service::areaPageUrl(3) << QStringLiteral("/room/p/eden/area-tags")
                               << QStringLiteral("parentAreaId=3&areaId=0");
}

void TestLiveApi::addressesArePercentEncoded()
{
    QFETCH(QUrl, url);
    QFETCH(QString, path);
    QFETCH(QString, query);
    // A builder that made an invalid URL fails here, before any request.
    QVERIFY(url.isValid());
    sim->clearLog();
    // The result is not checked; only the logged path and query matter.
    service::httpGet(url);
    const auto log = sim->log();
    QCOMPARE(int(log.size()), 1);
    // Path and query are compared as the simulator logged them, still percent-encoded.
    QCOMPARE(QString::fromStdString(log[0]["path"].get<std::string>()), path);
    QCOMPARE(QString::fromStdString(log[0]["query"].get<std::string>()), query);
}

void TestLiveApi::postBodiesAreExact_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("answerHolds");

    // idsBody writes a space after the colon and after each comma; an empty list gives [].
    QTest::newRow("ids") << service::getByIdsUrl() << service::idsBody({1, 2}) << QByteArray("{\"ids\": [1, 2]}")
                         << QByteArray();
    // answerHolds is text the simulator's answer must contain; an empty value is contained in any
    // body.
    QTest::newRow("one id") << service::getByIdsUrl() << service::idsBody({21000001})
                            << QByteArray("{\"ids\": [21000001]}") << QByteArray("\"uid\":501");
    QTest::newRow("no ids") << service::getByIdsUrl() << service::idsBody({}) << QByteArray("{\"ids\": []}")
                            << QByteArray();
    QTest::newRow("uids") << service::statusInfoByUidsUrl() << service::uidsBody({5, 6})
                          << QByteArray("{\"uids\": [5, 6]}") << QByteArray();
    QTest::newRow("real uids") << service::statusInfoByUidsUrl() << service::uidsBody({501, 502})
                               << QByteArray("{\"uids\": [501, 502]}") << QByteArray("\"uname\":\"乙\"");
}

void TestLiveApi::postBodiesAreExact()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, answerHolds);
    // The body is compared byte for byte before it is sent and again as the simulator received it.
    QCOMPARE(body, expected);
    sim->clearLog();
    const service::HttpResult result = service::httpPost(url, body);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.body.contains(answerHolds));
    const auto log = sim->log();
    QCOMPARE(int(log.size()), 1);
    QCOMPARE(log[0]["method"].get<std::string>(), std::string("POST"));
    // The simulator logs the body in base64, decoded here.
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromStdString(log[0]["bodyBase64"].get<std::string>())), expected);
    // No agent is named for these requests, so none of ours goes out.
    const std::string agent = log[0]["headers"].value("user-agent", "");
    QVERIFY(agent.find("Chrome") == std::string::npos);
}

void TestLiveApi::readRoomInfo_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("uname");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<int>("liveStatus");

    // Kinds are compared as ints so they fit in data columns.
    const int found = int(service::RoomInfo::Kind::Found);
    const int encrypted = int(service::RoomInfo::Kind::Encrypted);
    const int missing = int(service::RoomInfo::Kind::Missing);
    // A numeric room_id is read as text, 123 giving "123".
    QTest::newRow("found") << QByteArray(
        R"({"code":0,"message":"0","data":{"room_info":{"room_id":123,"title":"T","live_status":2},"anchor_info":{"base_info":{"uname":"U"}}}})")
                           << true << found << "T"
                           << "U"
                           << "123" << 2;
    // A room_id sent as text is taken as it is, and an empty title and name are accepted.
    QTest::newRow("room id as text") << QByteArray(
        R"({"data":{"room_info":{"room_id":"456","title":"","live_status":1},"anchor_info":{"base_info":{"uname":""}}}})")
                                     << true << found << ""
                                     << ""
                                     << "456" << 1;
    // The answer is read as Encrypted even though data is present; the other fields stay empty or
    // zero.
    QTest::newRow("locked wins over data")
        << QByteArray(R"({"code":1,"message":"房间已加密","data":{"room_info":{}}})") << true << encrypted << ""
        << ""
        << "" << 0;
    // Null data, an empty object and an empty list are all readable and mean Missing, not an
    // error.
    QTest::newRow("null data") << QByteArray(R"({"code":0,"message":"0","data":null})") << true << missing << ""
                               << ""
                               << "" << 0;
    QTest::newRow("empty object") << QByteArray(R"({"data":{}})") << true << missing << ""
                                  << ""
                                  << "" << 0;
    QTest::newRow("empty list") << QByteArray(R"({"data":[]})") << true << missing << ""
                                << ""
                                << "" << 0;
    // Unreadable answers: not JSON, no data, no uname, a live_status given as text, or a top-level
    // list. live_status must be a number, unlike room_id.
    QTest::newRow("not json") << QByteArray("<html>502</html>") << false << 0 << ""
                              << ""
                              << "" << 0;
    QTest::newRow("no data") << QByteArray(R"({"code":0})") << false << 0 << ""
                             << ""
                             << "" << 0;
    QTest::newRow("no uname") << QByteArray(R"({"data":{"room_info":{"room_id":1,"title":"T","live_status":1}}})")
                              << false << 0 << ""
                              << ""
                              << "" << 0;
    QTest::newRow("status as text") << QByteArray(
        R"({"data":{"room_info":{"room_id":1,"title":"T","live_status":"1"},"anchor_info":{"base_info":{"uname":"U"}}}})")
                                    << false << 0 << ""
                                    << ""
                                    << "" << 0;
    QTest::newRow("a list, not an object") << QByteArray("[1, 2]") << false << 0 << ""
                                           << ""
                                           << "" << 0;
}

void TestLiveApi::readRoomInfo()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, readable);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, uname);
    QFETCH(QString, roomId);
    QFETCH(int, liveStatus);
    QString error;
    // error is checked only when no value comes back.
    const auto info = service::readRoomInfo(answer, &error);
    QCOMPARE(info.has_value(), readable);
    if (!readable) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(int(info->kind), kind);
    QCOMPARE(info->title, title);
    QCOMPARE(info->uname, uname);
    QCOMPARE(info->roomId, roomId);
    QCOMPARE(info->liveStatus, liveStatus);
}

void TestLiveApi::roomInfoFromTheSimulator_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<int>("liveStatus");
    QTest::addColumn<QString>("uname");
    QTest::addColumn<qint64>("uid");

    // Asking by the short number 7 gives back the full id 21000001 and its uid.
    QTest::newRow("short number") << "7" << int(service::RoomInfo::Kind::Found) << "21000001" << 1 << "甲"
                                  << qint64(501);
    QTest::newRow("rotation") << "21000002" << int(service::RoomInfo::Kind::Found) << "21000002" << 2 << "乙"
                              << qint64(502);
    // The encrypted and unknown rooms are readable, with empty id and name and zero status and
    // uid.
    QTest::newRow("locked") << "21000003" << int(service::RoomInfo::Kind::Encrypted) << "" << 0 << "" << qint64(0);
    QTest::newRow("unknown") << "99" << int(service::RoomInfo::Kind::Missing) << "" << 0 << "" << qint64(0);
}

void TestLiveApi::roomInfoFromTheSimulator()
{
    QFETCH(QString, asked);
    QFETCH(int, kind);
    QFETCH(QString, roomId);
    QFETCH(int, liveStatus);
    QFETCH(QString, uname);
    QFETCH(qint64, uid);
    // kGuiTimeoutMs bounds the request.
    const service::HttpResult result = service::httpGet(service::getInfoByRoomUrl(asked), {}, service::kGuiTimeoutMs);
    QVERIFY2(result.ok, qPrintable(result.error));
    // No error pointer is passed; only the value is checked.
    const auto info = service::readRoomInfo(result.body);
    QVERIFY(info);
    QCOMPARE(int(info->kind), kind);
    QCOMPARE(info->roomId, roomId);
    QCOMPARE(info->liveStatus, liveStatus);
    QCOMPARE(info->uname, uname);
    QCOMPARE(info->uid, uid);
}

// get_info's answer, in the shapes public reports give it and damaged; the name is never in it.
void TestLiveApi::readRoomGetInfo_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<qint64>("uid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("liveStatus");

    const int found = int(service::RoomInfo::Kind::Found);
    const int encrypted = int(service::RoomInfo::Kind::Encrypted);
    const int missing = int(service::RoomInfo::Kind::Missing);
    // The room id is read as text and the uid as a qint64; the title is kept as given.
    QTest::newRow("found") << QByteArray(R"({"code":0,"msg":"ok","message":"ok","data":{"uid":501,)"
                                         R"("room_id":21000001,"short_id":7,"title":"直播中","live_status":1}})")
                           << true << found << "21000001" << qint64(501) << "直播中" << 1;
    QTest::newRow("ids as text") << QByteArray(R"({"code":0,"data":{"uid":"502","room_id":"21000002",)"
                                               R"("title":"","live_status":2}})")
                                 << true << found << "21000002" << qint64(502) << "" << 2;
    // A uid that is missing, not a number, negative or past 64 bits reads as 0, and the room stays
    // Found.
    QTest::newRow("no uid: the room stays")
        << QByteArray(R"({"code":0,"data":{"room_id":9,"title":"t","live_status":0}})") << true << found << "9"
        << qint64(0) << "t" << 0;
    QTest::newRow("uid not a number") << QByteArray(R"({"code":0,"data":{"uid":{"a":1},"room_id":9,)"
                                                    R"("title":"t","live_status":1}})")
                                      << true << found << "9" << qint64(0) << "t" << 1;
    QTest::newRow("uid negative") << QByteArray(
        R"({"code":0,"data":{"uid":-5,"room_id":9,"title":"t","live_status":1}})")
                                  << true << found << "9" << qint64(0) << "t" << 1;
    QTest::newRow("uid past 64 bits") << QByteArray(R"({"code":0,"data":{"uid":18446744073709551615,"room_id":9,)"
                                                    R"("title":"t","live_status":1}})")
                                      << true << found << "9" << qint64(0) << "t" << 1;
    // Code 1 with list data means Missing; the locked code with null data means Encrypted.
    QTest::newRow("no such room") << QByteArray(R"({"code":1,"msg":"未找到该房间","message":"未找到该房间","data":[]})")
                                  << true << missing << "" << qint64(0) << "" << 0;
    QTest::newRow("locked") << QByteArray(R"({"code":19002003,"message":"房间已加密","data":null})") << true
                            << encrypted << "" << qint64(0) << "" << 0;
    // The codes -352 and -412 make the answer unreadable, whether data holds something or is
    // empty.
    QTest::newRow("refused") << QByteArray(R"({"code":-352,"message":"-352","data":{"v_voucher":"x"}})") << false << 0
                             << "" << qint64(0) << "" << 0;
    QTest::newRow("refused, empty data") << QByteArray(R"({"code":-412,"data":{}})") << false << 0 << "" << qint64(0)
                                         << "" << 0;
    QTest::newRow("no data") << QByteArray(R"({"code":0})") << false << 0 << "" << qint64(0) << "" << 0;
    // A missing title, a live_status given as text, a room_id given as a list, numeric data,
    // cut-short JSON and HTML are all unreadable.
    QTest::newRow("no title") << QByteArray(R"({"data":{"uid":1,"room_id":9,"live_status":1}})") << false << 0 << ""
                              << qint64(0) << "" << 0;
    QTest::newRow("status as text") << QByteArray(R"({"data":{"uid":1,"room_id":9,"title":"t","live_status":"1"}})")
                                    << false << 0 << "" << qint64(0) << "" << 0;
    QTest::newRow("room id a list") << QByteArray(R"({"data":{"uid":1,"room_id":[9],"title":"t","live_status":1}})")
                                    << false << 0 << "" << qint64(0) << "" << 0;
    QTest::newRow("data a number") << QByteArray(R"({"code":0,"data":5})") << false << 0 << "" << qint64(0) << "" << 0;
    QTest::newRow("cut short") << QByteArray(R"({"code":0,"data":{"uid":501,"room_id":2100)") << false << 0 << ""
                               << qint64(0) << "" << 0;
    QTest::newRow("not json") << QByteArray("<html>502 Bad Gateway</html>") << false << 0 << "" << qint64(0) << "" << 0;
}

void TestLiveApi::readRoomGetInfo()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, readable);
    QFETCH(int, kind);
    QFETCH(QString, roomId);
    QFETCH(qint64, uid);
    QFETCH(QString, title);
    QFETCH(int, liveStatus);
    QString error;
    const auto info = service::readRoomGetInfo(answer, &error);
    QCOMPARE(info.has_value(), readable);
    if (!readable) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(int(info->kind), kind);
    QCOMPARE(info->roomId, roomId);
    QCOMPARE(info->uid, uid);
    QCOMPARE(info->title, title);
    QCOMPARE(info->liveStatus, liveStatus);
    // This reader leaves uname empty in every readable row.
    QCOMPARE(info->uname, QString());
}

void TestLiveApi::readMasterName_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("name");

    // Only data.info.uname is taken; the other fields are ignored.
    QTest::newRow("found") << QByteArray(R"({"code":0,"msg":"success","data":{"info":{"uid":501,"uname":"甲",)"
                                         R"("face":"http://x/f.jpg"},"exp":{},"follower_num":3,"room_id":21000001}})")
                           << true << QStringLiteral("甲");
    // An empty name is readable and comes back empty.
    QTest::newRow("empty name") << QByteArray(R"({"data":{"info":{"uname":""}}})") << true << QString();
    // No info, a numeric name, a list for info, a refusal, null data, non-JSON text and empty
    // input are all unreadable.
    QTest::newRow("no info") << QByteArray(R"({"code":0,"data":{"room_id":1}})") << false << QString();
    QTest::newRow("name a number") << QByteArray(R"({"data":{"info":{"uname":5}}})") << false << QString();
    QTest::newRow("info a list") << QByteArray(R"({"data":{"info":["甲"]}})") << false << QString();
    QTest::newRow("refused") << QByteArray(R"({"code":-352,"message":"-352"})") << false << QString();
    QTest::newRow("null data") << QByteArray(R"({"code":0,"data":null})") << false << QString();
    QTest::newRow("not json") << QByteArray("uname: 甲") << false << QString();
    QTest::newRow("empty") << QByteArray() << false << QString();
}

void TestLiveApi::readMasterName()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, readable);
    QFETCH(QString, name);
    QString error;
    const auto read = service::readMasterName(answer, &error);
    QCOMPARE(read.has_value(), readable);
    if (read)
        QCOMPARE(*read, name);
    else
        QVERIFY(!error.isEmpty());
}

void TestLiveApi::readStreamUrl_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("url");

    // The url of the first durl entry is taken, and later entries are ignored.
    QTest::newRow("first of two") << QByteArray(R"({"data":{"durl":[{"url":"http://a/1.flv"},{"url":"http://b/2"}]}})")
                                  << "http://a/1.flv";
    // An empty expected url marks an unreadable row: an empty or missing durl, null data, non-JSON
    // text, or a url that is not text.
    QTest::newRow("empty durl") << QByteArray(R"({"data":{"durl":[]}})") << "";
    QTest::newRow("no durl") << QByteArray(R"({"data":{}})") << "";
    QTest::newRow("null data") << QByteArray(R"({"data":null})") << "";
    QTest::newRow("not json") << QByteArray("oops") << "";
    QTest::newRow("url not text") << QByteArray(R"({"data":{"durl":[{"url":5}]}})") << "";
}

void TestLiveApi::readStreamUrl()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, url);
    QString error;
    const auto read = service::readStreamUrl(answer, &error);
    // The answer is readable exactly when a url is expected.
    QCOMPARE(read.has_value(), !url.isEmpty());
    if (read)
        QCOMPARE(read->toString(), url);
    else
        QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestLiveApi)
#include "test_live_api.moc"
