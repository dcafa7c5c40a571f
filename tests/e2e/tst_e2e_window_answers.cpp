// The window keeps answering the user while the live service answers on a bad line: nine
// tiles start while every room info and play address answer trickles out at 20 bytes a
// second. A click on the menu bar opens its menu each time, and the program's GUI thread is
// never away from its event loop for as long as a second. Prints "longest-gui-hold <ms>".
#include "MenuBar.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "A", "title": "one", "liveStatus": 1},
  {"roomId": 1000002, "uid": 70002, "uname": "B", "title": "two", "liveStatus": 1},
  {"roomId": 1000003, "uid": 70003, "uname": "C", "title": "three", "liveStatus": 1},
  {"roomId": 1000004, "uid": 70004, "uname": "D", "title": "four", "liveStatus": 1},
  {"roomId": 1000005, "uid": 70005, "uname": "E", "title": "five", "liveStatus": 1},
  {"roomId": 1000006, "uid": 70006, "uname": "F", "title": "six", "liveStatus": 1},
  {"roomId": 1000007, "uid": 70007, "uname": "G", "title": "seven", "liveStatus": 1},
  {"roomId": 1000008, "uid": 70008, "uname": "H", "title": "eight", "liveStatus": 1},
  {"roomId": 1000009, "uid": 70009, "uname": "I", "title": "nine", "liveStatus": 1}
], "faults": [
  {"path": "/xlive/web-room/v1/index/getInfoByRoom", "bytesPerSecond": 20},
  {"path": "/room/v1/Room/playUrl", "bytesPerSecond": 20}
]})";

} // namespace

class TestWindowAnswers : public QObject
{
    Q_OBJECT

private slots:
    void menusOpenWhileNineTilesAskATricklingService()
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
        const QRect area = run.screen().geometry(window);

        // The tiles have begun asking; the first answer trickles for seconds yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            !sim.requests(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom")).empty(), 30000);
        QTest::qWait(1000);
        for (int attempt = 0; attempt < 3; ++attempt) {
            QVERIFY2(MenuBar::openFirstMenu(run.screen(), area),
                qPrintable(QStringLiteral("click %1 on the menu bar opened no menu").arg(attempt + 1)));
            QTest::qWait(1000);
        }
        // Still trickling: the window was tried while the service held its answers back.
        QVERIFY(sim.requests(QStringLiteral("/room/v1/Room/playUrl")).size() < 9);

        const qint64 held = run.longestGuiHoldMs();
        qInfo("longest-gui-hold %lld", held);
        QVERIFY(held >= 0);
        QVERIFY2(held < 1000, qPrintable(QStringLiteral("the GUI thread was held for %1 ms").arg(held)));
        QVERIFY(run.closeAndWait());
    }
};

QTEST_MAIN(TestWindowAnswers)
#include "tst_e2e_window_answers.moc"
