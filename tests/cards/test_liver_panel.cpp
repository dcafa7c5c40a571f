#include "CardMenu.h"
#include "cards/CollectLiverInfo.h"
#include "cards/CoverLabel.h"
#include "cards/LiverPanel.h"
#include "cards/RoomMap.h"
#include "support/LiveSim.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

using namespace cards;

// The card panel: construction order, ordering rules, the changed list, additions with short
// numbers, deletion and pinning, each told with the panel's room map as it then is. The poller is held
// at its first request by the simulator, so that only the records a test hands in arrive.
class TestLiverPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void constructionPutsPinnedFirst();
    void firstRecordListMovesLiveCardsToTheFront();
    void shortRecordsGoLastInTheirGroup();
    void changedRoomsAreReported_data();
    void changedRoomsAreReported();
    void everySixthListReorders();
    void addSkipsKnownAndRepeatedRooms();
    void addResolvesShortNumbers();
    void addEmptyListStillRestartsAndSaves();
    void shortNumberWaitsAreBounded();
    void addingAShortNumberLeavesTheWindowAnswering();
    void deleteForgetsTheRoom();
    void readdedRoomIsNoFirstSight();
    void pinKeepsTheMapOrder();
    void nonDecimalKeysAreNotPolled();
    void reminderEntrySetsAndClears();
    void reminderToldOncePerLiveSession();
    void reminderOnlyOnComingLive_data();
    void reminderOnlyOnComingLive();
    void deletedRoomLosesItsReminder();

private:
    static QStringList order(const LiverPanel& panel);
    std::unique_ptr<LiveSim> sim;
};

namespace {

LiverRecord full(const QString& roomId, int liveStatus)
{
    LiverRecord record;
    record.listed = true;
    record.uid = roomId + "0";
    record.roomId = roomId;
    record.uname = "u" + roomId;
    record.face = QStringLiteral("http://127.0.0.1:1/f");
    record.keyframe = QStringLiteral("http://127.0.0.1:1/k");
    record.liveStatus = liveStatus;
    record.title = "title of " + roomId;
    return record;
}

RoomMap mapOf(const QList<QPair<QString, bool>>& entries)
{
    RoomMap map;
    for (const auto& e : entries)
        map.insert(e.first, e.second);
    return map;
}

} // namespace

void TestLiverPanel::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 1000001, "shortId": 11, "uid": 91, "uname": "A", "title": "T", "liveStatus": 1},
        {"roomId": 1000002, "shortId": 12, "uid": 92, "uname": "B", "title": "T", "liveStatus": 0}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestLiverPanel::init()
{
    sim->control("faults/clear", "{}");
    sim->control("fault", R"({"path": "/room/v2/Room/get_by_ids", "hang": true})");
    sim->clearLog();
}

QStringList TestLiverPanel::order(const LiverPanel& panel)
{
    QStringList ids;
    for (int i = 0; i < panel.layout->count(); ++i) {
        auto* cover = qobject_cast<CoverLabel*>(panel.layout->itemAt(i)->widget());
        if (cover && !cover->isHidden())
            ids << cover->roomID;
    }
    return ids;
}

void TestLiverPanel::constructionPutsPinnedFirst()
{
    RoomMap map = mapOf({{"1", false}, {"2", true}, {"3", false}, {"4", true}});
    LiverPanel panel(map);
    QCOMPARE(panel.coverList.size(), 4);
    QCOMPARE(panel.coverList[0]->roomID, QStringLiteral("1"));
    QCOMPARE(order(panel), QStringList({"2", "4", "1", "3"}));
    QCOMPARE(panel.layout->spacing(), 5);
    QCOMPARE(panel.layout->contentsMargins(), QMargins(2, 2, 2, 2));
    QCOMPARE(panel.collectLiverInfo->roomIDList(), QList<qint64>({1, 2, 3, 4}));
    QVERIFY(panel.collectLiverInfo->isRunning());
    QCOMPARE(panel.refreshCount, 0);
}

void TestLiverPanel::firstRecordListMovesLiveCardsToTheFront()
{
    RoomMap map = mapOf({{"1", false}, {"2", true}, {"3", false}, {"4", true}, {"5", false}});
    LiverPanel panel(map);
    QSignalSpy changed(&panel, &LiverPanel::refreshIDList);
    panel.refreshRoomPanel({full("1", 0), full("2", 0), full("3", 1), full("4", 1), full("5", 1)});
    QCOMPARE(order(panel), QStringList({"4", "2", "3", "5", "1"}));
    QCOMPARE(changed.count(), 0); // first sight is no change
    QCOMPARE(panel.oldLiveStatus.value("3"), 1);
}

void TestLiverPanel::shortRecordsGoLastInTheirGroup()
{
    RoomMap map = mapOf({{"1", false}, {"2", false}, {"3", true}, {"4", true}});
    LiverPanel panel(map);
    panel.refreshRoomPanel({LiverRecord::shortRecord(1), full("2", 0), LiverRecord::shortRecord(3), full("4", 0)});
    QCOMPARE(order(panel), QStringList({"4", "3", "2", "1"}));
    QVERIFY(!panel.oldLiveStatus.contains("1"));
}

void TestLiverPanel::changedRoomsAreReported_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("reported");
    QTest::newRow("goes live") << 0 << 1 << true;
    QTest::newRow("ends") << 1 << 0 << true;
    QTest::newRow("offline to rotation") << 0 << 2 << true;
    QTest::newRow("stays live") << 1 << 1 << false;
}

void TestLiverPanel::changedRoomsAreReported()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, reported);
    RoomMap map = mapOf({{"1", false}, {"2", false}});
    LiverPanel panel(map);
    QSignalSpy changed(&panel, &LiverPanel::refreshIDList);
    panel.refreshRoomPanel({full("1", 0), full("2", from)});
    panel.refreshRoomPanel({full("1", 0), full("2", to)});
    QCOMPARE(changed.count(), reported ? 1 : 0);
    if (reported)
        QCOMPARE(changed.last().at(0).toStringList(), QStringList({"2"}));
    QCOMPARE(panel.oldLiveStatus.value("2"), to);
    // A room live now stands at the front of its group at once.
    QCOMPARE(order(panel), to == 1 ? QStringList({"2", "1"}) : QStringList({"1", "2"}));
}

void TestLiverPanel::everySixthListReorders()
{
    RoomMap map = mapOf({{"1", false}, {"2", false}, {"3", false}});
    LiverPanel panel(map);
    panel.refreshRoomPanel({full("1", 0), full("2", 0), full("3", 0)});
    QCOMPARE(order(panel), QStringList({"1", "2", "3"}));
    // Room 1 turns into a short record: no change, no first sight, so it stays in place until
    // the sixth list.
    for (int list = 2; list <= 5; ++list) {
        panel.refreshRoomPanel({LiverRecord::shortRecord(1), full("2", 0), full("3", 0)});
        QCOMPARE(order(panel), QStringList({"1", "2", "3"}));
    }
    panel.refreshRoomPanel({LiverRecord::shortRecord(1), full("2", 0), full("3", 0)});
    QCOMPARE(panel.refreshCount, 6);
    QCOMPARE(order(panel), QStringList({"2", "3", "1"}));
}

void TestLiverPanel::addSkipsKnownAndRepeatedRooms()
{
    RoomMap map = mapOf({{"100000", false}, {"200000", true}});
    LiverPanel panel(map);
    QSignalSpy saves(&panel, &LiverPanel::roomsChanged);
    panel.addLiverRoomList({"300000", "200000", "300000", "400000"});
    QCOMPARE(panel.rooms().roomIds(), QStringList({"100000", "200000", "300000", "400000"}));
    QVERIFY(!panel.rooms().isPinned("300000"));
    QCOMPARE(panel.coverList.size(), 4);
    QCOMPARE(panel.coverList[2]->roomID, QStringLiteral("300000"));
    QVERIFY(!panel.coverList[2]->topToken);
    QCOMPARE(saves.count(), 1);
    QCOMPARE(saves.last().at(0).value<RoomMap>(), panel.rooms());
    QCOMPARE(panel.collectLiverInfo->roomIDList(), QList<qint64>({100000, 200000, 300000, 400000}));
    // New cards wait for the next re-order to be shown.
    QCOMPARE(order(panel), QStringList({"200000", "100000"}));
    panel.refreshPanel();
    QCOMPARE(order(panel), QStringList({"200000", "100000", "300000", "400000"}));
}

void TestLiverPanel::addResolvesShortNumbers()
{
    RoomMap map = mapOf({{"1000002", false}});
    LiverPanel panel(map);
    // 11 is the short number of 1000001; 12 that of 1000002, already in the map; 99 is unknown.
    panel.addLiverRoomList({"11", "1000001", "12", "99"});
    // A list given while the first is looked up is added after it, whole.
    panel.addLiverRoomList({"2000000", "11"});
    QTRY_COMPARE(panel.rooms().roomIds(), QStringList({"1000002", "1000001", "99", "2000000"}));
    QCOMPARE(int(sim->requests("/xlive/web-room/v1/index/getInfoByRoom").size()), 4);
}

void TestLiverPanel::addEmptyListStillRestartsAndSaves()
{
    RoomMap map = mapOf({{"5", false}});
    LiverPanel panel(map);
    QTRY_COMPARE(int(sim->requests("/room/v2/Room/get_by_ids").size()), 1);
    QSignalSpy saves(&panel, &LiverPanel::roomsChanged);
    panel.addLiverRoomList({});
    QCOMPARE(saves.count(), 1);
    // The restart abandons the held request and asks again at once.
    QTRY_COMPARE(int(sim->requests("/room/v2/Room/get_by_ids").size()), 2);
}

void TestLiverPanel::shortNumberWaitsAreBounded()
{
    sim->control("fault", R"({"path": "/xlive/web-room/v1/index/getInfoByRoom", "hang": true})");
    RoomMap map;
    LiverPanel panel(map);
    QElapsedTimer clock;
    clock.start();
    panel.addLiverRoomList({"21", "22", "23", "24", "25"});
    QTRY_COMPARE_WITH_TIMEOUT(panel.rooms().roomIds(), QStringList({"21", "22", "23", "24", "25"}), 20000);
    const qint64 waited = clock.elapsed();
    // Three lookups of 3 s and a last one cut to what is left of the 10 s; the fifth is not
    // asked. Each lookup is asked once the one before has given up.
    const auto asked = sim->requests("/xlive/web-room/v1/index/getInfoByRoom");
    QCOMPARE(int(asked.size()), 4);
    for (size_t i = 1; i < asked.size(); ++i) {
        const qint64 one = asked[i]["timeMs"].get<qint64>() - asked[i - 1]["timeMs"].get<qint64>();
        QVERIFY2(one >= LiverPanel::kResolveWaitMs - 100, qPrintable(QString::number(one)));
        QVERIFY2(one < LiverPanel::kResolveWaitMs + 1500, qPrintable(QString::number(one)));
    }
    QVERIFY2(waited >= 9000 && waited < LiverPanel::kResolveListMs + 2000, qPrintable(QString::number(waited)));
}

// The window goes on at once: a short number is looked up while the user carries on, and the
// list arrives once the lookup is answered.
void TestLiverPanel::addingAShortNumberLeavesTheWindowAnswering()
{
    sim->control("fault", R"({"path": "/xlive/web-room/v1/index/getInfoByRoom", "delayMs": 1500, "times": 1})");
    RoomMap map;
    LiverPanel panel(map);
    panel.addLiverRoomList({"11"});
    QVERIFY(panel.rooms().roomIds().isEmpty());
    // 11 is the short number of 1000001.
    QTRY_COMPARE_WITH_TIMEOUT(panel.rooms().roomIds(), QStringList({"1000001"}), 20000);
}

void TestLiverPanel::deleteForgetsTheRoom()
{
    RoomMap map = mapOf({{"1", false}, {"2", true}, {"3", false}});
    LiverPanel panel(map);
    QSignalSpy saves(&panel, &LiverPanel::roomsChanged);
    QPointer<CoverLabel> card = panel.coverList[1];
    CardMenu::choose(*card, QStringLiteral("删除"));
    QCOMPARE(panel.rooms().roomIds(), QStringList({"1", "3"}));
    QCOMPARE(panel.collectLiverInfo->roomIDList(), QList<qint64>({1, 3}));
    QCOMPARE(saves.count(), 1);
    QCOMPARE(saves.last().at(0).value<RoomMap>(), panel.rooms());
    QCOMPARE(panel.coverList.size(), 2);
    QCOMPARE(order(panel), QStringList({"1", "3"}));
    // The card goes away, and its room's records find no card.
    QTRY_VERIFY(card.isNull());
    panel.refreshRoomPanel({full("2", 1)});
    QCOMPARE(order(panel), QStringList({"1", "3"}));
}

void TestLiverPanel::readdedRoomIsNoFirstSight()
{
    RoomMap map = mapOf({{"100000", false}, {"200000", false}});
    LiverPanel panel(map);
    panel.refreshRoomPanel({full("100000", 0), full("200000", 0)});
    CardMenu::choose(*panel.coverList[0], QStringLiteral("删除"));
    panel.addLiverRoomList({"100000"});
    QCOMPARE(panel.coverList.size(), 2);
    CoverLabel* again = panel.coverList[1];
    panel.refreshRoomPanel({full("200000", 0), full("100000", 0)});
    // No change, no first sight: the new card is not placed yet.
    QVERIFY(again->isHidden());
    QCOMPARE(order(panel), QStringList({"200000"}));
}

void TestLiverPanel::pinKeepsTheMapOrder()
{
    RoomMap map = mapOf({{"1", false}, {"2", false}, {"3", false}});
    LiverPanel panel(map);
    QSignalSpy saves(&panel, &LiverPanel::roomsChanged);
    CoverLabel* card = panel.coverList[2];
    CardMenu::choose(*card, QStringLiteral("添加置顶"));
    QCOMPARE(panel.rooms().roomIds(), QStringList({"1", "2", "3"}));
    QVERIFY(panel.rooms().isPinned("3"));
    QCOMPARE(order(panel), QStringList({"3", "1", "2"}));
    QCOMPARE(saves.count(), 1);
    QCOMPARE(saves.last().at(0).value<RoomMap>(), panel.rooms());
}

void TestLiverPanel::nonDecimalKeysAreNotPolled()
{
    RoomMap map = mapOf({{"12a", false}, {"007", false}, {"-5", false}, {"30", false}});
    LiverPanel panel(map);
    QCOMPARE(panel.collectLiverInfo->roomIDList(), QList<qint64>({7, 30}));
    QCOMPARE(panel.coverList.size(), 4);
}

void TestLiverPanel::reminderEntrySetsAndClears()
{
    RoomMap map = mapOf({{"1", false}, {"2", false}});
    LiverPanel panel(map);
    panel.setReminders({"2"});
    QSignalSpy changes(&panel, &LiverPanel::remindersChanged);
    panel.refreshRoomPanel({full("1", 1), full("2", 0)});
    // After the record entry, before "删除".
    QCOMPARE(CardMenu::entries(*panel.coverList[0]), (QStringList {"添加置顶", "录制(最高画质)", "开播提醒", "删除"}));
    QCOMPARE(
        CardMenu::entries(*panel.coverList[1]), (QStringList {"添加置顶", "开播自动录制", "取消开播提醒", "删除"}));
    CardMenu::choose(*panel.coverList[0], QStringLiteral("开播提醒"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.last().at(0).toStringList(), (QStringList {"2", "1"}));
    QCOMPARE(panel.reminders(), (QStringList {"2", "1"}));
    CardMenu::choose(*panel.coverList[1], QStringLiteral("取消开播提醒"));
    QCOMPARE(changes.last().at(0).toStringList(), (QStringList {"1"}));
    QVERIFY(CardMenu::entries(*panel.coverList[1]).contains(QStringLiteral("开播提醒")));
}

// Told when a poll sees the room go from not live to live, once per live session; never for
// a room already live at its first poll, nor for a room without a reminder.
void TestLiverPanel::reminderToldOncePerLiveSession()
{
    RoomMap map = mapOf({{"1", false}, {"2", false}, {"3", false}, {"4", false}});
    LiverPanel panel(map);
    panel.setReminders({"1", "2", "4"});
    QSignalSpy told(&panel, &LiverPanel::roomWentLive);
    panel.refreshRoomPanel({full("1", 1), full("2", 0), full("3", 0), full("4", 2)});
    QCOMPARE(told.count(), 0); // the first poll
    panel.refreshRoomPanel({full("1", 1), full("2", 1), full("3", 1), full("4", 1)});
    QCOMPARE(told.count(), 2);
    QCOMPARE(told.at(0), (QVariantList {"2", "u2", "title of 2"}));
    QCOMPARE(told.at(1).at(0).toString(), QStringLiteral("4")); // from rotation
    panel.refreshRoomPanel({full("1", 1), full("2", 1), full("3", 1), full("4", 1)});
    QCOMPARE(told.count(), 2);
    // A short record in between is no new live session of its own.
    panel.refreshRoomPanel({full("1", 0), LiverRecord::shortRecord(2), full("3", 1), full("4", 1)});
    panel.refreshRoomPanel({full("1", 1), full("2", 1), full("3", 1), full("4", 1)});
    QCOMPARE(told.count(), 3);
    QCOMPARE(told.at(2).at(0).toString(), QStringLiteral("1"));
}

// Live status 0 is offline, 1 live, 2 rotation (recordings replayed): a reminder is for a
// room that starts streaming, so only a change to 1 tells it.
void TestLiverPanel::reminderOnlyOnComingLive_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("told");
    QTest::newRow("offline to rotation: none") << 0 << 2 << 0;
    QTest::newRow("rotation to live: one") << 2 << 1 << 1;
    QTest::newRow("offline to live: one") << 0 << 1 << 1;
    QTest::newRow("live to rotation: none") << 1 << 2 << 0;
    QTest::newRow("rotation to offline: none") << 2 << 0 << 0;
}

void TestLiverPanel::reminderOnlyOnComingLive()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, told);
    RoomMap map = mapOf({{"1", false}});
    LiverPanel panel(map);
    panel.setReminders({"1"});
    QSignalSpy reminders(&panel, &LiverPanel::roomWentLive);
    panel.refreshRoomPanel({full("1", from)});
    panel.refreshRoomPanel({full("1", to)});
    QCOMPARE(reminders.count(), told);
}

void TestLiverPanel::deletedRoomLosesItsReminder()
{
    RoomMap map = mapOf({{"100001", false}, {"100002", false}});
    LiverPanel panel(map);
    panel.setReminders({"100001", "100002"});
    QSignalSpy changes(&panel, &LiverPanel::remindersChanged);
    CardMenu::choose(*panel.coverList[0], QStringLiteral("删除"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.last().at(0).toStringList(), (QStringList {"100002"}));
    panel.addLiverRoomList({"100001"});
    QVERIFY(CardMenu::entries(*panel.coverList.last()).contains(QStringLiteral("开播提醒")));
}

QTEST_MAIN(TestLiverPanel)
#include "test_liver_panel.moc"
