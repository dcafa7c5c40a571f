#include "cards/CollectLiverInfo.h"
#include "support/LiveSim.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using cards::CollectLiverInfo;
using cards::LiverRecord;
using cards::LiverRecordList;

// The status poller against the simulator: the two requests of a cycle, records in list
// order, short records, empty answers, failed cycles, restarts and lists set mid-cycle.
class TestCollectLiverInfo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void recordsInListOrder();
    void requestBodiesAsSent();
    void emptyDataEmitsNothing();
    void failedCycleIsFollowedByAGoodOne_data();
    void failedCycleIsFollowedByAGoodOne();
    void restartDiscardsTheCycleInFlight();
    void listSetMidCycleServesTheNextCycle();
    void restartBeforeStartBegins();

private:
    std::unique_ptr<CollectLiverInfo> poller(const QList<qint64>& rooms, int pauseMs = 100);
    int statusRequests() const;
    std::unique_ptr<LiveSim> sim;
};

namespace {

constexpr int kWaitMs = 20000;
const char* const kStatusPath = "/room/v1/Room/get_status_info_by_uids";
const char* const kByIdsPath = "/room/v2/Room/get_by_ids";

LiverRecordList recordsOf(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).value<LiverRecordList>();
}

} // namespace

void TestCollectLiverInfo::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 7001, "uid": 71, "uname": "甲", "title": "T1", "liveStatus": 1},
        {"roomId": 7002, "uid": 72, "uname": "乙", "title": "T2", "liveStatus": 0},
        {"roomId": 7003, "uid": 73, "uname": "丙", "title": "T3", "liveStatus": 2}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestCollectLiverInfo::init()
{
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

std::unique_ptr<CollectLiverInfo> TestCollectLiverInfo::poller(const QList<qint64>& rooms, int pauseMs)
{
    auto p = std::make_unique<CollectLiverInfo>(rooms);
    p->setPauseForTest(pauseMs);
    return p;
}

int TestCollectLiverInfo::statusRequests() const
{
    return int(sim->requests(kStatusPath).size());
}

void TestCollectLiverInfo::recordsInListOrder()
{
    // An unknown room and a room listed twice: one record per entry of the list, in its order.
    auto p = poller({7003, 9999, 7001, 7003, 7002});
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, kWaitMs);
    const LiverRecordList records = recordsOf(spy, 0);
    QCOMPARE(records.size(), 5);
    const QStringList order {"7003", "9999", "7001", "7003", "7002"};
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(records[i].roomId, order[i]);

    QVERIFY(!records[1].listed);
    QVERIFY(records[1].uid.isEmpty());

    const LiverRecord& live = records[2];
    QVERIFY(live.listed);
    QCOMPARE(live.uid, QStringLiteral("71"));
    QCOMPARE(live.uname, QStringLiteral("甲"));
    QCOMPARE(live.liveStatus, 1);
    QCOMPARE(live.face, sim->httpBase().toString() + "/images/face/71.png");
    QVERIFY(live.keyframe.startsWith(sim->httpBase().toString() + "/images/keyframe/7001.jpg"));
    QCOMPARE(records[0].liveStatus, 2);
    QCOMPARE(records[3].uid, QStringLiteral("73"));
    QCOMPARE(records[4].liveStatus, 0);
}

void TestCollectLiverInfo::requestBodiesAsSent()
{
    auto p = poller({7002, 9999, 7001});
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, kWaitMs);
    const auto byIds = sim->requests(kByIdsPath);
    const auto status = sim->requests(kStatusPath);
    QVERIFY(!byIds.empty() && !status.empty());
    QCOMPARE(QString::fromStdString(byIds[0]["method"]), QStringLiteral("POST"));
    QCOMPARE(QString::fromStdString(byIds[0]["body"]), QStringLiteral("{\"ids\": [7002, 9999, 7001]}"));
    // The uids in the order of the first answer, which lists the known rooms as asked.
    QCOMPARE(QString::fromStdString(status[0]["body"]), QStringLiteral("{\"uids\": [72, 71]}"));
}

void TestCollectLiverInfo::emptyDataEmitsNothing()
{
    // No room of the list is known: both answers have empty data, and several whole cycles
    // pass without a single record, so no card would be marked as a room that does not exist.
    auto p = poller({9998, 9999});
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(statusRequests() >= 3, kWaitMs);
    QCOMPARE(spy.count(), 0);
}

void TestCollectLiverInfo::failedCycleIsFollowedByAGoodOne_data()
{
    // Each fault holds until it is cleared, on one of the two requests of a cycle.
    QTest::addColumn<QByteArray>("fault");
    const QByteArray ids = R"("path": "/room/v2/Room/get_by_ids", )";
    const QByteArray status = R"("path": "/room/v1/Room/get_status_info_by_uids", )";
    QTest::newRow("ids http-500") << "{" + ids + R"("status": 500})";
    QTest::newRow("ids not-json") << "{" + ids + R"("body": "<html>"})";
    QTest::newRow("ids json-without-fields") << "{" + ids + R"("json": {"data": {"7001": {"roomid": 7001}}}})";
    QTest::newRow("ids hang") << "{" + ids + R"("hang": true})";
    QTest::newRow("ids cut") << "{" + ids + R"("cut": true})";
    QTest::newRow("ids huge") << "{" + ids + R"("sizeBytes": 20000000})";
    QTest::newRow("status http-500") << "{" + status + R"("status": 500})";
    QTest::newRow("status not-json") << "{" + status + R"("body": "<html>"})";
    QTest::newRow("status json-without-fields") << "{" + status + R"("json": {"code": 0}})";
    QTest::newRow("status entry lacks a field")
        << "{" + status + R"("json": {"data": {"71": {"room_id": 7001, "uname": "x"}}}})";
    QTest::newRow("status hang") << "{" + status + R"("hang": true})";
    QTest::newRow("status cut") << "{" + status + R"("cut": true})";
    QTest::newRow("status huge") << "{" + status + R"("sizeBytes": 20000000})";
}

// While the fault holds, cycles fail and emit nothing, and the loop goes on; the first cycle
// after the fault is cleared brings the records. Prints "recovery status-poll <fault> <ms>":
// the time from the clearing to the records, with a pause of 100 ms between cycles (the
// program pauses 20 s, so its cards refresh at the next poll).
void TestCollectLiverInfo::failedCycleIsFollowedByAGoodOne()
{
    QFETCH(QByteArray, fault);
    sim->control("fault", fault);
    const QString path = QString::fromStdString(nlohmann::ordered_json::parse(fault.toStdString())["path"]);
    auto p = poller({7001});
    p->setRequestTimeoutForTest(1500);
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests(path).size() >= 2, kWaitMs);
    QCOMPARE(spy.count(), 0);
    QVERIFY(p->isRunning());

    sim->control("faults/clear", "{}");
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, kWaitMs);
    qInfo("recovery status-poll %s %lld", QTest::currentDataTag(), clock.elapsed());
    QVERIFY(p->isRunning());
    const LiverRecordList records = recordsOf(spy, 0);
    QCOMPARE(records.size(), 1);
    QVERIFY(records[0].listed);
    QCOMPARE(records[0].uname, QStringLiteral("甲"));
}

void TestCollectLiverInfo::restartDiscardsTheCycleInFlight()
{
    // The status answer of the first cycle is held back; a restart with a longer list comes
    // meanwhile. The held answer (one record) must never be emitted.
    sim->control("fault", R"({"path": "/room/v1/Room/get_status_info_by_uids", "delayMs": 2000, "times": 1})");
    auto p = poller({7001}, 60000);
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(statusRequests() >= 1, kWaitMs);
    p->setRoomIDList({7001, 7002});
    p->restartPolling();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, kWaitMs);
    QCOMPARE(recordsOf(spy, 0).size(), 2);
    // The new cycle came at once, not after the pause of 60 s. Then the held answer's time
    // passes: it must bring no second emission.
    QCOMPARE(statusRequests(), 2);
    QTest::qWait(2500);
    QCOMPARE(spy.count(), 1);
}

void TestCollectLiverInfo::listSetMidCycleServesTheNextCycle()
{
    sim->control("fault", R"({"path": "/room/v2/Room/get_by_ids", "delayMs": 1000, "times": 1})");
    auto p = poller({7001});
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->start();
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests(kByIdsPath).size() >= 1, kWaitMs);
    p->setRoomIDList({7002, 7003});
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 2, kWaitMs);
    QCOMPARE(recordsOf(spy, 0).size(), 1);
    QCOMPARE(recordsOf(spy, 0)[0].roomId, QStringLiteral("7001"));
    QCOMPARE(recordsOf(spy, 1).size(), 2);
    QCOMPARE(recordsOf(spy, 1)[0].roomId, QStringLiteral("7002"));
}

void TestCollectLiverInfo::restartBeforeStartBegins()
{
    auto p = poller({7002});
    QSignalSpy spy(p.get(), &CollectLiverInfo::liverInfo);
    p->restartPolling();
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, kWaitMs);
    QCOMPARE(recordsOf(spy, 0)[0].liveStatus, 0);
}

QTEST_GUILESS_MAIN(TestCollectLiverInfo)
#include "test_collect_liver_info.moc"
