// The reminder a user sets on a card ("开播提醒"): when the status poll sees the room go live,
// the desktop's notification service (the test's own, on a private session bus) is asked to
// show one notification with the streamer's name and the room's title, and no more on the polls
// that follow. A room already live when the program starts brings none. Driven with xdotool.
#include "CardStrip.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "support/LiveSim.h"
#include "support/NotificationService.h"
#include "support/PrivateBus.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 3000011, "uid": 90011, "uname": "晚间", "title": "<b>十点</b> & 见", "liveStatus": 0},
  {"roomId": 3000012, "uid": 90012, "uname": "早间", "title": "已经开了", "liveStatus": 1}
]})";

const QString kStatusPath = QStringLiteral("/room/v1/Room/get_status_info_by_uids");

QStringList remindersOf(const Json& settings)
{
    QStringList rooms;
    if (!settings.is_object() || !settings.contains("liveReminders") || !settings["liveReminders"].is_array())
        return {QStringLiteral("(none saved)")};
    for (const Json& room : settings["liveReminders"])
        rooms << QString::fromStdString(room.is_string() ? room.get<std::string>() : room.dump());
    return rooms;
}

} // namespace

class TestLiveReminder : public QObject
{
    Q_OBJECT

private slots:
    void toldOnceWhenTheRoomGoesLive();
};

void TestLiveReminder::toldOnceWhenTheRoomGoesLive()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    PrivateBus bus;
    QVERIFY2(bus.started(), qPrintable(bus.error()));
    NotificationService notifications(bus.address());
    QVERIFY(notifications.registered());
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));

    // The evening room pinned, so that it is the strip's first card; the morning room, live
    // already, has a reminder from an earlier run.
    Json record = RoomSettings({"0", "0", "0", "0"}, 2, 80).record();
    record["roomid"] = Json::object({{"3000011", true}, {"3000012", false}});
    record["control"] = true;
    record["liveReminders"] = Json::array({"3000012"});
    ProgramRun run(sim, record);
    run.setBusAddress(bus.address());
    CardStrip strip(2);
    QString why;
    QVERIFY2(strip.startAndWaitFor(run, {"offline pinned", "live"}, &why), qPrintable(why));

    // 添加至窗口, 取消置顶, 开播自动录制, 开播提醒.
    QVERIFY(strip.chooseFromMenu(strip.cardArea(0).center(), {"Down", "Down", "Down", "Down", "Return"}));
    QTRY_COMPARE_WITH_TIMEOUT(remindersOf(run.savedSettings()), (QStringList {"3000012", "3000011"}), 20000);

    sim.control(QStringLiteral("room"), R"({"roomId": 3000011, "liveStatus": 1})");
    QTRY_COMPARE_WITH_TIMEOUT(notifications.shown().size(), 1, 60000);
    const NotificationService::Shown shown = notifications.shown().first();
    QCOMPARE(shown.summary, QStringLiteral("晚间 开播了"));
    QCOMPARE(shown.body, QStringLiteral("&lt;b&gt;十点&lt;/b&gt; &amp; 见"));

    // Two more polls see both rooms live: nothing more is told.
    const size_t polls = sim.requests(kStatusPath).size();
    QTRY_VERIFY_WITH_TIMEOUT(sim.requests(kStatusPath).size() >= polls + 2, 60000);
    QTest::qWait(500);
    QCOMPARE(notifications.shown().size(), 1);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestLiveReminder)
#include "tst_e2e_live_reminder.moc"
