// The room info of a tile or a lookup: getInfoByRoom, and get_info with Master/info where
// today's service refuses it, against the simulator with the answers set as faults.
#include "service/RoomInfoQuery.h"
#include "service/ServiceSession.h"
#include "support/LiveSim.h"

#include <QtTest>

using service::RoomInfo;
using service::ServiceSession;
using Json = nlohmann::ordered_json;

namespace {

// The three paths that get faulted answers and whose requests are counted.
const char* const kRoomInfoPath = "/xlive/web-room/v1/index/getInfoByRoom";
const char* const kGetInfoPath = "/room/v1/Room/get_info";
const char* const kMasterPath = "/live_user/v1/Master/info";

// A string field of a log entry, or an empty string when the key is absent.
QString text(const Json& entry, const char* key)
{
    return QString::fromStdString(entry.value(key, std::string()));
}

// Text that parses as JSON is set as the fault's json, anything else, such as the HTML 502 page,
// as a raw body; parse is called without exceptions and marks bad input as discarded.
QByteArray fault(const char* path, const QByteArray& answer)
{
    Json entry {{"path", path}};
    const Json json = Json::parse(answer.toStdString(), nullptr, false);
    if (json.is_discarded())
        entry["body"] = answer.toStdString();
    else
        entry["json"] = json;
    return QByteArray::fromStdString(entry.dump());
}

// The refusal of today's form: code -352 with a voucher in data.
const QByteArray kRefused = R"({"code":-352,"message":"-352","ttl":1,"data":{"v_voucher":"voucher_1"}})";
// The get_info answer carries a title and status differing from the simulator's room, so the test
// can tell which source filled each field.
const QByteArray kGetInfo = R"({"code":0,"msg":"ok","message":"ok","data":{"uid":70001,"room_id":21000001,)"
                            R"("short_id":7,"title":"副标题","live_status":2}})";
// Supplies the name that get_info leaves out.
const QByteArray kMaster
    = R"({"code":0,"msg":"success","data":{"info":{"uid":70001,"uname":"主播"},"room_id":21000001}})";

} // namespace

class TestRoomInfoQuery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LiveSim> sim;

    // Sets the protocol for the test, then clears faults, the service session and the log, so
    // request counts start at zero.
    void start(const QString& protocol)
    {
        service::Endpoints endpoints = sim->endpoints();
        endpoints.protocol = protocol;
        service::Endpoints::setCurrent(endpoints);
        sim->control("faults/clear", "{}");
        ServiceSession::instance().reset();
        sim->clearLog();
    }

    // The paths of the room info requests the simulator saw, in order.
    QStringList roomRequests() const
    {
        QStringList paths;
        for (const Json& entry : sim->log()) {
            const QString path = text(entry, "path");
            // Only the three room paths are kept, each with its first query parameter, such as
            // ?room_id=7, so the expected lists tell the requests apart.
            if (path == QLatin1String(kRoomInfoPath) || path == QLatin1String(kGetInfoPath)
                || path == QLatin1String(kMasterPath))
                paths << path + QLatin1Char('?') + text(entry, "query").section(QLatin1Char('&'), 0, 0);
        }
        return paths;
    }

private slots:
    void initTestCase()
    {
        // Simulator room 21000001, short id 7, named 原名 with title 原题; the fallback answers say
        // 副标题 and 主播 instead.
        sim = std::make_unique<LiveSim>(R"({"protocol": "current", "rooms": [
            {"roomId": 21000001, "shortId": 7, "uid": 70001, "uname": "原名", "title": "原题", "liveStatus": 1}]})");
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
    }

    void fallback_data()
    {
        QTest::addColumn<QByteArray>("getInfo"); // empty: not set, the request is not expected
        QTest::addColumn<QByteArray>("master");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("uname");

        const QString byRoom = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom?room_id=7");
        const QString getInfo = QStringLiteral("/room/v1/Room/get_info?room_id=7");
        const QString master = QStringLiteral("/live_user/v1/Master/info?uid=70001");
        // In every row the refused getInfoByRoom is expected twice before get_info is asked.
        const QStringList all {byRoom, byRoom, getInfo, master};
        QTest::newRow("both answer") << kGetInfo << kMaster << all << true << QStringLiteral("主播");
        // A failed Master/info still finds the room, with an empty name.
        QTest::newRow("Master/info fails") << kGetInfo << QByteArray("<html>502</html>") << all << true << QString();
        // A refused Master/info is asked once more and then given up, leaving the name empty.
        QTest::newRow("Master/info refused")
            << kGetInfo << kRefused << (all + QStringList {master}) << true << QString();
        QTest::newRow("Master/info without name")
            << kGetInfo << QByteArray(R"({"code":0,"data":{"info":{}}})") << all << true << QString();
        // With no uid there is nothing to ask Master/info with, so the lookup stops at get_info
        // but still finds the room.
        QTest::newRow("get_info without uid")
            << QByteArray(R"({"code":0,"data":{"room_id":21000001,"title":"副标题","live_status":2}})") << kMaster
            << QStringList {byRoom, byRoom, getInfo} << true << QString();
        // A uid without a room id is no room: nothing is found and Master/info is never asked.
        QTest::newRow("get_info damaged") << QByteArray(R"({"code":0,"data":{"uid":70001}})") << kMaster
                                          << QStringList {byRoom, byRoom, getInfo} << false << QString();
        // A refused get_info is asked twice, then the lookup fails with an error.
        QTest::newRow("get_info refused too")
            << kRefused << kMaster << QStringList {byRoom, byRoom, getInfo, getInfo} << false << QString();
    }
    void fallback()
    {
        QFETCH(QByteArray, getInfo);
        QFETCH(QByteArray, master);
        QFETCH(QStringList, requests);
        QFETCH(bool, found);
        QFETCH(QString, uname);
        start(QStringLiteral("current"));
        // getInfoByRoom always gets today's refusal here, so every row goes down the fallback.
        sim->control("fault", fault(kRoomInfoPath, kRefused));
        sim->control("fault", fault(kGetInfoPath, getInfo));
        sim->control("fault", fault(kMasterPath, master));

        QString error;
        // error receives the reason when nothing is found, which the not-found rows check.
        const std::optional<RoomInfo> info
            = service::askRoomInfo(QStringLiteral("7"), service::kGuiTimeoutMs, nullptr, &error);
        // The order and count of the requests are checked before the result.
        QCOMPARE(roomRequests(), requests);
        QCOMPARE(info.has_value(), found);
        if (!found) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(int(info->kind), int(RoomInfo::Kind::Found));
        // The id comes from get_info as 21000001, not the short id 7 that was asked for.
        QCOMPARE(info->roomId, QStringLiteral("21000001"));
        QCOMPARE(info->title, QStringLiteral("副标题"));
        QCOMPARE(info->liveStatus, 2);
        QCOMPARE(info->uname, uname);
    }

    // getInfoByRoom is the first and, when it answers, the only request; a refusal in the
    // classic form is not today's refusal, so no fallback is asked either.
    void noFallback_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("getInfoByRoom");
        QTest::addColumn<bool>("found");
        QTest::newRow("today's form, answered") << "current" << false << 1 << true;
        // With protocol auto two getInfoByRoom requests are expected, and still no fallback.
        QTest::newRow("upgraded, answered") << "auto" << false << 2 << true;
        // The classic form gets the same refusal body yet asks no fallback, and nothing is found.
        QTest::newRow("classic, refused") << "classic" << true << 1 << false;
    }
    void noFallback()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, refused);
        QFETCH(int, getInfoByRoom);
        QFETCH(bool, found);
        start(protocol);
        if (refused)
            sim->control("fault", fault(kRoomInfoPath, kRefused));
        // get_info is set to answer so that any wrong fallback would show up in the counts below.
        sim->control("fault", fault(kGetInfoPath, kGetInfo));
        const std::optional<RoomInfo> info = service::askRoomInfo(QStringLiteral("7"));
        QCOMPARE(int(sim->requests(kRoomInfoPath).size()), getInfoByRoom);
        QCOMPARE(int(sim->requests(kGetInfoPath).size()), 0);
        QCOMPARE(int(sim->requests(kMasterPath).size()), 0);
        QCOMPARE(info && info->kind == RoomInfo::Kind::Found, found);
        if (found) {
            QCOMPARE(info->roomId, QStringLiteral("21000001"));
            // 原名 is the simulator's own name, so the answer came from getInfoByRoom.
            QCOMPARE(info->uname, QStringLiteral("原名"));
        }
    }
};

QTEST_GUILESS_MAIN(TestRoomInfoQuery)
#include "test_room_info_query.moc"
