/*
 * Tests the add-room dialog's three fetchers against a LiveSim HTTP simulator that is seeded from
 * scenario(). Before each test, init() clears all faults, restores the scenario data and empties
 * the request log. Each test can therefore count and inspect only its own requests by path, using
 * sim->requests(). Faults are injected through control("fault") with a path. Each test then checks
 * several things together: the simulator's request log, QSignalSpy counts on the fetchers'
 * roomInfoSummary and finished signals, the dialog's tables, and the exact bytes of the streamer
 * list file on disk.
 */
#include "cards/AddLiverRoomWidget.h"
#include "cards/DownloadVTBList.h"
#include "cards/GetFollows.h"
#include "cards/GetHotLiver.h"
#include "service/Agents.h"
#include "support/LiveSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

using cards::AddLiverRoomWidget;
using cards::AreaRows;
using cards::RoomRows;
using Json = nlohmann::ordered_json;

// The add-room dialog's three fetchers against the simulator: the order and pace of the hot
// list requests, all-or-nothing results, followings in followed order, and the streamer list
// file replaced only by a whole, good download.
class TestRoomFetchers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hotFetchAsksAreasAndPagesInOrderWithPauses();
    void failedHotPageLeavesPreviousLists_data();
    void failedHotPageLeavesPreviousLists();
    void followedRoomsInFollowedOrder();
    void failedFollowingsPageGivesNothing();
    void listDownloadReplacesTheFile();
    void failedListDownloadLeavesTheFile_data();
    void failedListDownloadLeavesTheFile();

private:
    // Static so that init() can rebuild the same data for every test, after a test has replaced
    // part of it through the "set" control.
    static Json scenario();
    std::unique_ptr<LiveSim> sim;
};

namespace {

// Builds one hot-list entry. The readers turn it into the row {uname, title, roomid as text}, so
// hotEntry(11, "v1") becomes {"v1", "v1 live", "11"}.
Json hotEntry(int roomId, const char* name)
{
    return Json::object({{"roomid", roomId}, {"uname", name}, {"title", std::string(name) + " live"}});
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as "<missing>", so a comparison against expected contents
    // fails instead of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the written count with the size catches a short write.
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Three live rooms, 1001 to 1003, owned by uids 70001 to 70003. The hot lists are keyed first by
// area id and then by page number. The followings belong to uid 12345 and are keyed by page
// number. The streamer list holds two rows of name, room id and group.
Json TestRoomFetchers::scenario()
{
    Json rooms = Json::array();
    for (int i = 1; i <= 3; ++i) {
        rooms.push_back(Json::object({{"roomId", 1000 + i}, {"uid", 70000 + i}, {"uname", "主播" + std::to_string(i)},
            {"title", "title " + std::to_string(i)}, {"liveStatus", 1}}));
    }
    Json hot = Json::object();
    // Area 9 has entries on pages 1 and 3 only, so its rows join them in page order: v1, v2, v3.
    hot["9"] = Json::object(
        {{"1", Json::array({hotEntry(11, "v1"), hotEntry(12, "v2")})}, {"3", Json::array({hotEntry(13, "v3")})}});
    hot["6"] = Json::object({{"5", Json::array({hotEntry(61, "s1")})}});
    Json followings = Json::object();
    // Pages 0, 1 and 5 of the followings give uids 70003, 70001, 99999, 70002, 70003 in that
    // order. Uid 99999 has no room in the scenario, and 70003 is followed twice.
    followings["12345"] = Json::object(
        {{"0", Json::array({70003})}, {"1", Json::array({70001, 99999})}, {"5", Json::array({70002, 70003})}});
    Json vtb = Json::array({Json::array({"甲", "1001", "个人势"}), Json::array({"乙", "1002", "社团"})});
    return Json::object({{"rooms", rooms}, {"hotLists", hot}, {"followings", followings}, {"vtbList", vtb}});
}

void TestRoomFetchers::initTestCase()
{
    // QSignalSpy can only record signal arguments whose types are registered with the meta-type
    // system.
    qRegisterMetaType<cards::AreaRows>();
    qRegisterMetaType<cards::RoomRows>();
    sim = std::make_unique<LiveSim>(scenario());
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestRoomFetchers::init()
{
    sim->control("faults/clear", "{}");
    // Restores the hot lists, which one test replaces through "set", while the rest of the
    // scenario stays as it is.
    sim->control("set", QByteArray::fromStdString(scenario().dump()));
    sim->clearLog();
}

void TestRoomFetchers::hotFetchAsksAreasAndPagesInOrderWithPauses()
{
    cards::GetHotLiver fetcher;
    QSignalSpy result(&fetcher, &cards::GetHotLiver::roomInfoSummary);
    fetcher.start();
    fetcher.start(); // dropped: one fetch at a time
    QVERIFY(result.wait(60000));

    const Json requests = sim->requests("/xlive/web-interface/v1/second/getList");
    // 5 areas times 5 pages gives 25 requests. The second start() added none.
    QCOMPARE(int(requests.size()), 25);
    int index = 0;
    qint64 previousMs = -1;
    // Areas are asked in the order 9, 2, 3, 6, 1, and each area's pages in the order 1 to 5.
    for (int area : {9, 2, 3, 6, 1}) {
        for (int page = 1; page <= 5; ++page) {
            const Json& request = requests[index++];
            const QUrlQuery query(QString::fromStdString(request["query"].get<std::string>()));
            QCOMPARE(query.queryItemValue("parent_area_id"), QString::number(area));
            QCOMPARE(query.queryItemValue("page"), QString::number(page));
            QCOMPARE(query.queryItemValue("platform"), QStringLiteral("web"));
            const qint64 atMs = request["timeMs"].get<qint64>();
            // The pause of at least 100 ms holds between every pair of consecutive requests,
            // across area boundaries too. On failure the message shows the actual gap.
            if (previousMs >= 0)
                QVERIFY2(atMs - previousMs >= 100, qPrintable(QString::number(atMs - previousMs)));
            previousMs = atMs;
        }
    }

    // The result lists the areas in the order they were asked. Index 0 is area 9, index 1 is area
    // 2, which has no entries, and index 3 is area 6.
    const auto areas = result.at(0).at(0).value<AreaRows>();
    QCOMPARE(areas.size(), 5);
    QCOMPARE(areas.at(0), RoomRows({{"v1", "v1 live", "11"}, {"v2", "v2 live", "12"}, {"v3", "v3 live", "13"}}));
    QVERIFY(areas.at(1).isEmpty());
    QCOMPARE(areas.at(3), RoomRows({{"s1", "s1 live", "61"}}));
}

void TestRoomFetchers::failedHotPageLeavesPreviousLists_data()
{
    // Each row is a different way for a single hot-list page to fail: an HTTP error, a body that
    // is not JSON, a wrong entry shape, no answer, a cut connection or an oversized body.
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("server error") << QByteArray(R"({"status": 500, "body": "busy"})");
    QTest::newRow("not json") << QByteArray(R"({"body": "<html>captcha</html>"})");
    QTest::newRow("entry without roomid")
        << QByteArray(R"({"json": {"data": {"list": [{"uname": "x", "title": "y"}]}}})");
    QTest::newRow("hang") << QByteArray(R"({"hang": true})");
    QTest::newRow("cut") << QByteArray(R"({"cut": true})");
    QTest::newRow("huge") << QByteArray(R"({"sizeBytes": 20000000})");
}

void TestRoomFetchers::failedHotPageLeavesPreviousLists()
{
    QFETCH(QByteArray, fault);
    QTemporaryDir utils;
    AddLiverRoomWidget dialog(utils.path());
    QTableWidget* hot = dialog.findChild<QTableWidget*>("hotTable");
    QSignalSpy results(dialog.hotLiverFetcher(), &cards::GetHotLiver::roomInfoSummary);
    QSignalSpy ended(dialog.hotLiverFetcher(), &QThread::finished);
    dialog.refreshHotLivers();
    QVERIFY(ended.wait(60000));
    // Row 2, column 2 holds "13", the room id of area 9's third entry. This shows the first,
    // fault-free fetch reached the table.
    QTRY_COMPARE(hot->item(2, 2) ? hot->item(2, 2)->text() : QString(), QStringLiteral("13"));

    // New lists, but one page of the fourth area fails: nothing of the fetch is taken.
    Json changed = Json::object();
    changed["9"] = Json::object({{"1", Json::array({hotEntry(21, "new")})}});
    sim->control("set", QByteArray::fromStdString(Json::object({{"hotLists", changed}}).dump()));
    Json faultJson = Json::parse(fault.toStdString());
    faultJson["path"] = "/xlive/web-interface/v1/second/getList";
    faultJson["after"] = 17; // the third page of the fourth area
    sim->control("fault", QByteArray::fromStdString(faultJson.dump()));
    sim->clearLog();
    dialog.refreshHotLivers();
    QVERIFY(ended.wait(60000));
    QTest::qWait(50); // a result would be queued before the end of the run
    // Still only the first fetch's result. The failed fetch emitted nothing.
    QCOMPARE(results.count(), 1);
    // It stops at the failure. (Qt's HTTP client may send a GET once more by itself when the
    // connection closes under it.)
    const int asked = int(sim->requests("/xlive/web-interface/v1/second/getList").size());
    // 18 is the 17 requests let through plus the one that failed: three areas of 5 pages, then
    // pages 1 and 2 of the fourth area, then the failing page 3. No page after the failure is
    // asked.
    QVERIFY2(asked == 18 || (asked == 19 && QByteArray(QTest::currentDataTag()) == "cut"),
        qPrintable(QString::number(asked)));
    QCOMPARE(hot->item(0, 0)->text(), QStringLiteral("v1"));
    // Choosing row 2 of the old table puts its room id, after a space, into the room line. This
    // shows the old rows are still in use.
    dialog.hotLiverAdd(2);
    QCOMPARE(dialog.findChild<QLineEdit*>("roomLine")->text(), QStringLiteral(" 13"));

    // The service is back: the next fetch brings the new lists. Prints "recovery hot-lists
    // <fault> <ms>", from the clearing to the new lists (a whole fetch of 25 pages).
    sim->control("faults/clear", "{}");
    QElapsedTimer clock;
    clock.start();
    dialog.refreshHotLivers();
    // The second result comes only from this recovery fetch, since the failed one emitted none.
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 60000);
    qInfo("recovery hot-lists %s %lld", QTest::currentDataTag(), clock.elapsed());
    // "new" is the single entry of the changed area 9 lists, which the failed fetch did not take.
    QTRY_COMPARE(hot->item(0, 0) ? hot->item(0, 0)->text() : QString(), QStringLiteral("new"));
}

void TestRoomFetchers::followedRoomsInFollowedOrder()
{
    cards::GetFollows fetcher;
    QSignalSpy result(&fetcher, &cards::GetFollows::roomInfoSummary);
    fetcher.start(); // no uid yet: nothing is asked
    QVERIFY(fetcher.wait(10000));
    // Without a uid, no request reaches the simulator at all.
    QCOMPARE(int(sim->log().size()), 0);

    fetcher.setUID(QStringLiteral("12345"));
    fetcher.start();
    QVERIFY(result.wait(30000));
    // Rows follow the followed order. 99999 has no room, so it gives no row, and 70003, followed
    // twice, gives two rows.
    QCOMPARE(result.at(0).at(0).value<RoomRows>(),
        RoomRows({{"主播3", "title 3", "1003"}, {"主播1", "title 1", "1001"}, {"主播2", "title 2", "1002"},
            {"主播3", "title 3", "1003"}}));

    const Json pages = sim->requests("/x/relation/followings");
    // Followings pages are asked with pn from 0 to 5, six requests in all, with vmid before pn in
    // each query.
    QCOMPARE(int(pages.size()), 6);
    for (int page = 0; page <= 5; ++page)
        QCOMPARE(QString::fromStdString(pages[page]["query"].get<std::string>()),
            QStringLiteral("vmid=12345&pn=%1").arg(page));
    const Json status = sim->requests("/room/v1/Room/get_status_info_by_uids");
    QCOMPARE(int(status.size()), 1);
    // One status request carries every followed uid in followed order, keeping both the duplicate
    // and the uid that has no room.
    QCOMPARE(QString::fromStdString(status[0]["body"].get<std::string>()),
        QStringLiteral(R"({"uids": [70003, 70001, 99999, 70002, 70003]})"));
}

void TestRoomFetchers::failedFollowingsPageGivesNothing()
{
    // A -404 code with null data on any followings page makes the whole fetch give nothing.
    sim->control("fault", R"({"path": "/x/relation/followings", "json": {"code": -404, "data": null}})");
    cards::GetFollows fetcher;
    QSignalSpy result(&fetcher, &cards::GetFollows::roomInfoSummary);
    fetcher.setUID(QStringLiteral("12345"));
    fetcher.start();
    QVERIFY(fetcher.wait(30000));
    QTest::qWait(50);
    QCOMPARE(result.count(), 0);
    // The fetch stops before asking for room status.
    QCOMPARE(int(sim->requests("/room/v1/Room/get_status_info_by_uids").size()), 0);
}

void TestRoomFetchers::listDownloadReplacesTheFile()
{
    QTemporaryDir utils;
    const QString path = utils.filePath("vtb.csv");
    // An old file is written first, so the test can see it being replaced.
    writeFile(path, "旧,1,g\n");
    AddLiverRoomWidget dialog(utils.path());
    // The dialog starts the download from its constructor. Once the download is done, the file
    // holds exactly the two scenario rows as name,room,group lines.
    QTRY_COMPARE(readFile(path), QString("甲,1001,个人势\n乙,1002,社团\n").toUtf8());
    const Json requests = sim->requests("/pages/vtb");
    QCOMPARE(int(requests.size()), 1);
    // The download sends service::kPageAgent as its user agent.
    QCOMPARE(QString::fromStdString(requests[0]["headers"].value("user-agent", "")),
        QString::fromLatin1(service::kPageAgent));
    // The table shows the file as it was at construction; the new one from the next start.
    QTableWidget* list = dialog.findChild<QTableWidget*>("vtbTable");
    QCOMPARE(list->rowCount(), 1);
    QCOMPARE(list->item(0, 0)->text(), QStringLiteral("旧"));
}

void TestRoomFetchers::failedListDownloadLeavesTheFile_data()
{
    QTest::addColumn<QByteArray>("fault");
    // The rows cover a bad status, pages whose cells cannot be read, a page that lists no one, a
    // body of 9437184 bytes (9 MiB), a JSON body, no answer and a cut connection.
    QTest::newRow("not found") << QByteArray(R"({"status": 404, "body": "no such page"})");
    QTest::newRow("marker without cells")
        << QByteArray(R"({"body": "<td class=\"blob-num js-line-number\"></td>\n<td>a</td>\n<td>1</td>"})");
    QTest::newRow("cell line without >") << QByteArray(
        R"({"body": "<td class=\"blob-num js-line-number\"></td>\n<td>a</td>\nplain\n<td>g</td>\n"})");
    QTest::newRow("lists nobody") << QByteArray(R"({"body": "<html>moved</html>"})");
    QTest::newRow("larger than 8 MiB") << QByteArray(R"({"sizeBytes": 9437184})");
    QTest::newRow("server error") << QByteArray(R"({"status": 500})");
    QTest::newRow("json") << QByteArray(R"({"json": {"code": 0, "data": []}})");
    QTest::newRow("hang") << QByteArray(R"({"hang": true})");
    QTest::newRow("cut") << QByteArray(R"({"cut": true})");
}

void TestRoomFetchers::failedListDownloadLeavesTheFile()
{
    QFETCH(QByteArray, fault);
    Json faultJson = Json::parse(fault.toStdString());
    faultJson["path"] = "/pages/vtb";
    sim->control("fault", QByteArray::fromStdString(faultJson.dump()));
    QTemporaryDir utils;
    const QString path = utils.filePath("vtb.csv");
    // Old contents with a CRLF line end, a blank line and a short row. The file must come back
    // byte for byte, so it is neither rewritten nor normalised.
    const QByteArray before = "旧,1,g\r\n\n短,2\n";
    writeFile(path, before);
    AddLiverRoomWidget dialog(utils.path());
    // The test waits for the downloader thread itself to finish, because a failed download changes
    // nothing on disk that could be polled.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.vtbListDownloader()->isFinished(), 30000);
    QTest::qWait(50);
    const int asked = int(sim->requests("/pages/vtb").size());
    QVERIFY2(
        asked == 1 || (asked == 2 && QByteArray(QTest::currentDataTag()) == "cut"), qPrintable(QString::number(asked)));
    QCOMPARE(readFile(path), before);
    // No partial or temporary file is left beside the list.
    QCOMPARE(QDir(utils.path()).entryList(QDir::Files), QStringList({"vtb.csv"}));

    // The page is back: the next start's download replaces the file. Prints "recovery
    // list-page <fault> <ms>", from the clearing to the new file.
    sim->control("faults/clear", "{}");
    QElapsedTimer clock;
    clock.start();
    // A new dialog starts a new download, and with the faults cleared this one replaces the file.
    AddLiverRoomWidget next(utils.path());
    QTRY_COMPARE_WITH_TIMEOUT(readFile(path), QString("甲,1001,个人势\n乙,1002,社团\n").toUtf8(), 30000);
    qInfo("recovery list-page %s %lld", QTest::currentDataTag(), clock.elapsed());
}

QTEST_MAIN(TestRoomFetchers)
#include "test_room_fetchers.moc"
