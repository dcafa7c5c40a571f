// The overlay's settings window "弹幕窗设置" as a user meets it: closed while the main window
// is open, it only goes away; left open when the main window is closed, closing it last ends
// the program.
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "a", "title": "one", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}}
]})";

const QString kSettingsTitle = QStringLiteral("弹幕窗设置");

} // namespace

class TestSettingsWindow : public QObject
{
    Q_OBJECT

private slots:
    void closingTheLastWindowEndsTheProgram();
};

void TestSettingsWindow::closingTheLastWindowEndsTheProgram()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    QVERIFY2(UserInput::available(), "these tests need xdotool");
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({"1000001"}, 1, 80).record());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    const QRect tile = RoomSettings::tileArea(run.screen().geometry(window), 1, 0);
    QRect overlay;
    QTRY_VERIFY_WITH_TIMEOUT(!(overlay = TileView::overlayOver(run.screen(), tile)).isNull(), 30000);

    // Opened and closed while the main window is open: it goes, the program stays.
    UserInput::click(TileView::optionButton(overlay));
    unsigned long settings = 0;
    QTRY_VERIFY_WITH_TIMEOUT((settings = run.screen().findWindow(kSettingsTitle)) != 0, 20000);
    run.screen().requestClose(settings);
    QTRY_VERIFY_WITH_TIMEOUT(!run.screen().findWindow(kSettingsTitle), 20000);
    QTest::qWait(1000);
    QVERIFY(run.running());
    QCOMPARE(run.screen().findWindow(QStringLiteral("Vistomar")), window);

    // Opened again, then the main window is closed first: the program waits for the last
    // window, and ends when that one is closed.
    UserInput::click(TileView::optionButton(overlay));
    QTRY_VERIFY_WITH_TIMEOUT((settings = run.screen().findWindow(kSettingsTitle)) != 0, 20000);
    run.screen().requestClose(window);
    QTRY_VERIFY_WITH_TIMEOUT(!run.screen().findWindow(QStringLiteral("Vistomar")), 30000);
    QVERIFY(run.running());
    run.screen().requestClose(settings);
    QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 30000);
    QCOMPARE(run.exitCode(), 0);
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_e2e_settings_window.moc"
