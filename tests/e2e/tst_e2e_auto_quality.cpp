// "自动" as a user meets it: a room offering 1080p, 720p, 480p and 360p plays in a small grid
// tile at the lowest quality, popped out into a floating window at the one that fits the window,
// and follows the window as the user makes it smaller and larger; each change of size moves it
// once, and no more.
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "UserInput.h"
#include "service/Quality.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kRoom = "33330001";
const char* const kPlayInfoPath = "/xlive/web-room/v2/index/getRoomPlayInfo";

const char* const kScenario = R"({"protocol": "current", "rooms": [
  {"roomId": 33330001, "uid": 70001, "uname": "主播甲", "title": "one", "liveStatus": 1, "ladder": true,
   "qualities": [10000, 400, 250, 80], "stream": {"speed": 1, "burstMs": 4000}}
]})";

// The qualities the program asked the room's play info at, in order.
QList<int> askedQualities(const LiveSim& sim)
{
    QList<int> asked;
    for (const Json& entry : sim.requests(QString::fromLatin1(kPlayInfoPath))) {
        const QString query = QString::fromStdString(entry.value("query", std::string()));
        for (const QString& item : query.split(QLatin1Char('&'))) {
            if (item.startsWith(QLatin1String("qn=")))
                asked << item.mid(3).toInt();
        }
    }
    return asked;
}

// The qualities in turn: a stream asked again at the same quality (a watchdog's reload on a
// slow machine) is no move.
QList<int> moves(const QList<int>& asked)
{
    QList<int> turns;
    for (const int quality : asked) {
        if (turns.isEmpty() || turns.last() != quality)
            turns << quality;
    }
    return turns;
}

// The picture heights of the room's streams that are over, in order.
QList<int> heightsSent(const LiveSim& sim)
{
    QList<int> heights;
    for (const Json& stream : sim.streamsSent(QString::fromLatin1(kRoom)))
        heights << stream.value("height", 0);
    return heights;
}

bool resizeWindow(unsigned long window, int width, int height)
{
    return QProcess::execute(QStringLiteral("xdotool"),
               {QStringLiteral("windowsize"), QString::number(window), QString::number(width), QString::number(height)})
        == 0;
}

} // namespace

class TestAutoQuality : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
        QVERIFY2(UserInput::available(), "xdotool is needed");
    }

    void qualityFollowsTheWindowSize();
};

void TestAutoQuality::qualityFollowsTheWindowSize()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    RoomSettings settings({kRoom, "0", "0", "0", "0", "0", "0", "0", "0"}, 3, service::Quality::automatic().toStored());
    for (int k = 0; k < 9; ++k)
        settings.overlayShown(k, false);
    ProgramRun run(sim, settings.record());
    QVERIFY(run.start());
    QVERIFY2(run.waitForMainWindow(), run.output().constData());
    const QRect area = run.waitForGrid();
    QVERIFY(!area.isEmpty());
    const QRect tile = RoomSettings::tileArea(area, 3, 0);

    // A tile a third of the grid tall: the lowest quality whose picture is at least that tall.
    const int expectedFirst = tile.height() <= 360 ? 80 : tile.height() <= 480 ? 250 : 400;
    QTRY_COMPARE_WITH_TIMEOUT(moves(askedQualities(sim)), QList<int> {expectedFirst}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kRoom), 1, 30000);
    sim.clearLog();

    // Popped out: the floating window asks for the quality of its own size (1280 × 720). The
    // user double-clicks the tile once it plays.
    QVERIFY2(TileView::seesMovingPattern(run.screen(), TileView::inner(tile), 60000), run.output().constData());
    UserInput::doubleClick(tile.center());
    unsigned long floating = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((floating = run.screen().findWindow(QStringLiteral("悬浮窗 1"))) != 0,
        run.output().right(3000).constData(), 60000);
    QVERIFY(resizeWindow(floating, 1280, 720));
    QTRY_COMPARE_WITH_TIMEOUT(moves(askedQualities(sim)).value(moves(askedQualities(sim)).size() - 1), 400, 30000);
    const QList<int> popOut = moves(askedQualities(sim));

    // Made small, it goes down to 360p once the size has settled, and moves once.
    QTest::qWait(3000);
    QVERIFY(resizeWindow(floating, 480, 300));
    QTRY_COMPARE_WITH_TIMEOUT(moves(askedQualities(sim)), (popOut + QList<int> {80}), 40000);
    QTest::qWait(5000);
    QCOMPARE(moves(askedQualities(sim)), (popOut + QList<int> {80}));
    // The 720p stream it played before is over, and was 720 rows tall.
    QTRY_VERIFY_WITH_TIMEOUT(heightsSent(sim).contains(720), 20000);

    // Made as large as the screen: 1080p (no sooner than 10 s after the last move).
    QTest::qWait(3000);
    QVERIFY(resizeWindow(floating, 1920, 1080));
    QTRY_COMPARE_WITH_TIMEOUT(moves(askedQualities(sim)), (popOut + QList<int> {80, 10000}), 40000);
    QTest::qWait(5000);
    QCOMPARE(moves(askedQualities(sim)), (popOut + QList<int> {80, 10000}));
    QTRY_VERIFY_WITH_TIMEOUT(heightsSent(sim).contains(360), 20000);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestAutoQuality)
#include "tst_e2e_auto_quality.moc"
