// The card strip as a user meets it: cards of a stored room list in their order, a card dragged
// onto a tile and sent to a tile through its menu, a room going live that reloads its tile and
// moves its card, and a recording armed for an offline room that runs while it is live and
// ends with one report when it goes offline. Driven with xdotool, as a user would.
#include "CardStrip.h"
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kUnknown = QStringLiteral("2000009"); // the service does not know it
const QString kOffline = QStringLiteral("2000002");
const QString kLive = QStringLiteral("2000001");
const QString kPinned = QStringLiteral("2000003");

const char* const kScenario = R"({"rooms": [
  {"roomId": 2000001, "uid": 80001, "uname": "星野ミナ", "title": "早安聊天", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 2000002, "uid": 80002, "uname": "月见ルナ", "title": "晚间歌会", "liveStatus": 0,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 2000003, "uid": 80003, "uname": "白鹭Sora", "title": "恐怖解谜", "liveStatus": 0}
]})";

bool xdo(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestCards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardsAsAUserMeetsThem();

private:
    QRect tileCenter(int position) const;

    CardStrip m_strip {4};
    QRect m_grid;
};

void TestCards::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
}

// The middle half of a tile of the 2 × 2 grid below the control bar.
QRect TestCards::tileCenter(int position) const
{
    const int w = m_grid.width() / 2;
    const int h = m_grid.height() / 2;
    const QRect tile(m_grid.x() + (position % 2) * w, m_grid.y() + (position / 2) * h, w, h);
    return tile.adjusted(w / 4, h / 4, -w / 4, -h / 4);
}

void TestCards::cardsAsAUserMeetsThem()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    RoomSettings settings({"0", kOffline, "0", "0"}, 2, 80);
    for (int k = 0; k < 4; ++k)
        settings.overlayShown(k, false);
    nlohmann::ordered_json record = settings.record();
    nlohmann::ordered_json rooms = nlohmann::ordered_json::object();
    rooms[kUnknown.toStdString()] = false;
    rooms[kOffline.toStdString()] = false;
    rooms[kLive.toStdString()] = false;
    rooms[kPinned.toStdString()] = true;
    record["roomid"] = rooms;
    record["control"] = true;
    ProgramRun run(sim, record);
    QVERIFY(run.screen().isOpen());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    X11Screen& screen = run.screen();

    // The pinned card's gold border marks where the strip begins.
    QVERIFY2(m_strip.locate(screen, window), "no pinned card in the strip");
    const QRect area = screen.geometry(window);
    m_grid = QRect(QPoint(area.x(), m_strip.firstCard().y() + 100), area.bottomRight());

    // Pinned first, then live first; the unknown room last, on red.
    QStringList seen;
    QVERIFY2(m_strip.waitForLooks(screen, {"offline pinned", "live", "offline", "unknown"}, 40000, &seen),
        qPrintable(seen.join(", ")));

    // "开播自动录制" on the offline card, saved where the user types.
    QTemporaryDir recordings;
    const QString recording = recordings.filePath(QStringLiteral("luna.flv"));
    QVERIFY(m_strip.chooseFromMenu(m_strip.cardArea(2).center(), {"Down", "Down", "Down", "Return"}));
    QVERIFY2(CardStrip::saveAs(screen, recording), "no save dialog, or it did not close");
    QVERIFY(!QFileInfo::exists(recording));

    // A drag of the live card onto tile 1 plays that room there.
    const QPoint liveCard = m_strip.cardArea(1).center();
    const QPoint tile0 = tileCenter(0).center();
    m_strip.clickBeside();
    QVERIFY(xdo({"mousemove", QString::number(liveCard.x()), QString::number(liveCard.y())}));
    QVERIFY(xdo({"mousedown", "1"}));
    for (int step = 1; step <= 12; ++step) {
        const QPoint p = liveCard + (tile0 - liveCard) * step / 12;
        QVERIFY(xdo({"mousemove", QString::number(p.x()), QString::number(p.y())}));
        QTest::qWait(60);
    }
    QVERIFY(xdo({"mouseup", "1"}));
    QTRY_VERIFY_WITH_TIMEOUT(TileView::playUrlRequests(sim, kLive) >= 1, 20000);
    QVERIFY2(TileView::seesMovingPattern(screen, tileCenter(0), 40000), "the dragged room does not play in tile 1");

    // "添加至窗口" → "窗口3" puts it into tile 3.
    const int before = TileView::playUrlRequests(sim, kLive);
    QVERIFY(m_strip.chooseFromMenu(liveCard, {"Down", "Right", "Down", "Down", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(TileView::playUrlRequests(sim, kLive) > before, 20000);
    QVERIFY2(TileView::seesMovingPattern(screen, tileCenter(2), 40000), "the room does not play in tile 3");

    // The room goes live: its tile reloads and plays, its card moves to the front of its
    // group, and the recording begins.
    sim.control("room", "{\"roomId\": 2000002, \"liveStatus\": 1}");
    QVERIFY2(
        TileView::seesMovingPattern(screen, tileCenter(1), 60000), "the room that went live does not play in tile 2");
    QVERIFY2(m_strip.waitForLooks(screen, {"offline pinned", "live", "live", "unknown"}, 30000, &seen),
        qPrintable(seen.join(", ")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 100000, 30000);

    // It goes offline: the recording stops and its end is reported once.
    sim.control("room", "{\"roomId\": 2000002, \"liveStatus\": 0}");
    const unsigned long report = CardStrip::waitForWindow(screen, QStringLiteral("录制中止"), 60000);
    QVERIFY2(report, "no end report");
    QVERIFY(CardStrip::acknowledge(screen, report, QStringLiteral("录制中止")));
    // Neither do the watchdog ticks after it: no second report.
    QDeadlineTimer quiet(12500);
    while (!quiet.hasExpired()) {
        QVERIFY2(!screen.findWindow(QStringLiteral("录制中止")), "a second end report");
        QTest::qWait(300);
    }

    QProcess probe;
    probe.start(
        QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", recording});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), QStringLiteral("flv"));

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestCards)
#include "tst_e2e_cards.moc"
