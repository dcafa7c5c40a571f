// The window keeps answering on a bad line while it has rooms to look up: every answer of the
// service trickles, nine tiles load their rooms and the cards poll, and the user adds rooms by
// their short numbers, whose room info comes slower still. The program goes on with the
// numbers as typed once each lookup has had its few seconds; meanwhile a click on the menu bar
// opens its menu each time, and the GUI thread is never away from its event loop for as long
// as a second. Prints "longest-gui-hold <ms>".
#include "MenuBar.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "shortId": 21, "uid": 70001, "uname": "A", "title": "one", "liveStatus": 1},
  {"roomId": 1000002, "shortId": 22, "uid": 70002, "uname": "B", "title": "two", "liveStatus": 1},
  {"roomId": 1000003, "shortId": 23, "uid": 70003, "uname": "C", "title": "three", "liveStatus": 1},
  {"roomId": 1000004, "uid": 70004, "uname": "D", "title": "four", "liveStatus": 1},
  {"roomId": 1000005, "uid": 70005, "uname": "E", "title": "five", "liveStatus": 1},
  {"roomId": 1000006, "uid": 70006, "uname": "F", "title": "six", "liveStatus": 1},
  {"roomId": 1000007, "uid": 70007, "uname": "G", "title": "seven", "liveStatus": 1},
  {"roomId": 1000008, "uid": 70008, "uname": "H", "title": "eight", "liveStatus": 1},
  {"roomId": 1000009, "uid": 70009, "uname": "I", "title": "nine", "liveStatus": 1}
], "everyAnswerTrickles": 4000, "faults": [
  {"path": "/xlive/web-room/v1/index/getInfoByRoom", "room": "21", "bytesPerSecond": 10},
  {"path": "/xlive/web-room/v1/index/getInfoByRoom", "room": "22", "bytesPerSecond": 10},
  {"path": "/xlive/web-room/v1/index/getInfoByRoom", "room": "23", "bytesPerSecond": 10}
]})";

const QString kRoomInfoPath = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
const QString kDialogTitle = QStringLiteral("添加直播间（房号太多的话尽量分批次添加 避免卡死）");
// Where things stand from the main window's and the add-room dialog's top left corners.
const QPoint kPlusButton(318, 84);
const QPoint kRoomLine(270, 52);
const QPoint kDoneButton(530, 25);

QStringList cardRooms(const nlohmann::ordered_json& record)
{
    QStringList ids;
    if (record.is_object() && record.contains("roomid") && record["roomid"].is_object())
        for (auto it = record["roomid"].begin(); it != record["roomid"].end(); ++it)
            ids << QString::fromStdString(it.key());
    return ids;
}

} // namespace

class TestTricklingService : public QObject
{
    Q_OBJECT

private slots:
    void menusOpenWhileShortNumbersAreLookedUpOnABadLine()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "this test needs an X display");
        QVERIFY2(UserInput::available(), "this test needs xdotool");
        LiveSim sim(kScenario);
        QVERIFY2(sim.started(), qPrintable(sim.startError()));
        RoomSettings settings(
            {"1000001", "1000002", "1000003", "1000004", "1000005", "1000006", "1000007", "1000008", "1000009"}, 3, 80);
        ProgramRun run(sim, settings.record());
        QVERIFY(run.start());
        const unsigned long window = run.waitForMainWindow();
        QVERIFY2(window, run.output().constData());
        QVERIFY2(!run.waitForGrid().isEmpty(), "the main window shows no grid");
        X11Screen& screen = run.screen();
        const QRect area = screen.geometry(window);
        const QPoint origin = area.topLeft();
        // Every tile has asked about its room.
        QTRY_VERIFY_WITH_TIMEOUT(sim.requests(kRoomInfoPath).size() >= 9, 90000);

        UserInput::click(origin + kPlusButton);
        unsigned long dialog = 0;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = screen.findWindow(kDialogTitle)) != 0, 15000);
        const QPoint dialogOrigin = screen.geometry(dialog).topLeft();
        QTest::qWait(500);
        UserInput::click(dialogOrigin + kRoomLine);
        UserInput::type(QStringLiteral("21 22 23"));
        QTest::qWait(300);
        UserInput::click(dialogOrigin + kDoneButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen.findWindow(kDialogTitle) == 0, 10000);

        // The first lookup has gone out; its answer trickles for a minute.
        QTRY_VERIFY_WITH_TIMEOUT(!sim.requests(kRoomInfoPath + QStringLiteral("?room_id=21")).empty()
                || cardRooms(run.savedSettings()).contains(QStringLiteral("21")),
            30000);
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY2(MenuBar::openFirstMenu(screen, area),
                qPrintable(QStringLiteral("click %1 on the menu bar opened no menu").arg(attempt + 1)));
            QTest::qWait(500);
        }
        // The lookups gave up in time: the cards take the numbers as typed.
        QTRY_VERIFY_WITH_TIMEOUT(cardRooms(run.savedSettings()).contains(QStringLiteral("23")), 30000);
        const QStringList cards = cardRooms(run.savedSettings());
        QVERIFY(cards.contains(QStringLiteral("21")) && cards.contains(QStringLiteral("22")));

        const qint64 held = run.longestGuiHoldMs();
        qInfo("longest-gui-hold %lld", held);
        QVERIFY(held >= 0);
        QVERIFY2(held < 1000, qPrintable(QStringLiteral("the GUI thread was held for %1 ms").arg(held)));
        QVERIFY(run.closeAndWait());
    }
};

QTEST_MAIN(TestTricklingService)
#include "tst_e2e_trickling_service.moc"
