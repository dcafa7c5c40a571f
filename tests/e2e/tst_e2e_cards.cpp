// The card strip as a user meets it: cards of a stored room list in their order, a card dragged
// onto a tile and sent to a tile through its menu, a room going live that reloads its tile and
// moves its card, and a recording armed for an offline room that runs while it is live and
// ends with one report when it goes offline. Driven with xdotool, as a user would.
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

constexpr int kCard = 160;
constexpr int kCardStep = 165; // card width and the strip's spacing

bool xdo(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool near(QColor c, QColor target, int tolerance)
{
    return qAbs(c.red() - target.red()) <= tolerance && qAbs(c.green() - target.green()) <= tolerance
        && qAbs(c.blue() - target.blue()) <= tolerance;
}

double share(const QImage& image, QColor target, int tolerance = 12)
{
    qint64 hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            hits += near(image.pixelColor(x, y), target, tolerance) ? 1 : 0;
    return image.isNull() ? 0 : double(hits) / (image.width() * image.height());
}

// What a card shows: "offline" on the grey background, "unknown" on the red one, "live" with
// a picture of the room; "pinned" added when the gold border is drawn.
QString cardLook(const QImage& card)
{
    const QImage inside = card.copy(card.rect().adjusted(6, 6, -6, -6));
    QString look;
    if (share(inside, QColor("#708090")) > 0.3)
        look = QStringLiteral("offline");
    else if (share(inside, QColor("#8B3A3A")) > 0.3)
        look = QStringLiteral("unknown");
    else
        look = QStringLiteral("live");
    const QImage border = card.copy(0, 0, card.width(), 3);
    if (share(border, QColor("#dfa616"), 40) > 0.5)
        look += QStringLiteral(" pinned");
    return look;
}

} // namespace

class TestCards : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cardsAsAUserMeetsThem();

private:
    QRect cardArea(int index) const { return QRect(m_firstCard + QPoint(index * kCardStep, 0), QSize(kCard, 90)); }
    QStringList looks(X11Screen& screen, int count) const;
    bool waitForLooks(X11Screen& screen, const QStringList& expected, int timeoutMs, QStringList* seen);
    QRect tileCenter(int position) const;
    bool chooseFromMenu(const QPoint& at, const QStringList& keys);
    void clickEmptyStrip();

    QPoint m_firstCard;
    QRect m_grid;
};

void TestCards::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
}

QStringList TestCards::looks(X11Screen& screen, int count) const
{
    QStringList result;
    for (int i = 0; i < count; ++i)
        result << cardLook(screen.grab(cardArea(i)));
    return result;
}

bool TestCards::waitForLooks(X11Screen& screen, const QStringList& expected, int timeoutMs, QStringList* seen)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        *seen = looks(screen, expected.size());
        if (*seen == expected)
            return true;
        QTest::qWait(300);
    } while (!deadline.hasExpired());
    return false;
}

// The middle half of a tile of the 2 × 2 grid below the control bar.
QRect TestCards::tileCenter(int position) const
{
    const int w = m_grid.width() / 2;
    const int h = m_grid.height() / 2;
    const QRect tile(m_grid.x() + (position % 2) * w, m_grid.y() + (position / 2) * h, w, h);
    return tile.adjusted(w / 4, h / 4, -w / 4, -h / 4);
}

void TestCards::clickEmptyStrip()
{
    // A user clicks beside the cards before going on; the program's own windows take the pointer
    // back after a menu or a dialog has closed.
    const QPoint beside = cardArea(4).center() + QPoint(40, 0);
    xdo({"mousemove", QString::number(beside.x()), QString::number(beside.y())});
    xdo({"click", "1"});
    QTest::qWait(300);
}

bool TestCards::chooseFromMenu(const QPoint& at, const QStringList& keys)
{
    clickEmptyStrip();
    // A menu is a top-level window of its own; a click that did not bring one up is made again.
    X11Screen screen;
    const int windowsBefore = screen.topLevelAreas().size();
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        if (!xdo({"mousemove", QString::number(at.x() - 3), QString::number(at.y())})
            || !xdo({"mousemove", QString::number(at.x()), QString::number(at.y())}) || !xdo({"mousedown", "3"}))
            return false;
        QTest::qWait(150);
        if (!xdo({"mouseup", "3"}))
            return false;
        QDeadlineTimer deadline(3000);
        while (!(opened = screen.topLevelAreas().size() > windowsBefore) && !deadline.hasExpired())
            QTest::qWait(100);
    }
    if (!opened)
        return false;
    QTest::qWait(300);
    for (const QString& key : keys) {
        if (!xdo({"key", key}))
            return false;
        QTest::qWait(250);
    }
    return true;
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
    QDeadlineTimer found(30000);
    QRect area;
    bool located = false;
    while (!located && !found.hasExpired()) {
        area = screen.geometry(window);
        const QImage top = screen.grab(QRect(area.topLeft(), QSize(area.width(), 300)));
        for (int y = 0; y < top.height() && !located; ++y) {
            for (int x = 0; x + 20 < top.width() && !located; ++x) {
                if (near(top.pixelColor(x, y), QColor("#dfa616"), 30)
                    && near(top.pixelColor(x + 20, y), QColor("#dfa616"), 30)) {
                    m_firstCard = area.topLeft() + QPoint(x, y);
                    located = true;
                }
            }
        }
        if (!located)
            QTest::qWait(300);
    }
    QVERIFY2(located, "no pinned card in the strip");
    m_grid = QRect(QPoint(area.x(), m_firstCard.y() + 100), area.bottomRight());

    // Pinned first, then live first; the unknown room last, on red.
    QStringList seen;
    QVERIFY2(waitForLooks(screen, {"offline pinned", "live", "offline", "unknown"}, 40000, &seen),
        qPrintable(seen.join(", ")));

    // "开播自动录制" on the offline card, saved where the user types.
    QTemporaryDir recordings;
    const QString recording = recordings.filePath(QStringLiteral("luna.flv"));
    QVERIFY(chooseFromMenu(cardArea(2).center(), {"Down", "Down", "Down", "Return"}));
    QDeadlineTimer dialogDeadline(20000);
    unsigned long dialog = 0;
    while (!dialog && !dialogDeadline.hasExpired()) {
        dialog = screen.findWindow(QStringLiteral("选择保存路径"));
        QTest::qWait(200);
    }
    QVERIFY2(dialog, "no save dialog");
    QTest::qWait(500);
    QVERIFY(xdo({"windowfocus", "--sync", QString::number(dialog)}));
    QVERIFY(xdo({"key", "ctrl+a"}));
    QVERIFY(xdo({"type", "--delay", "20", recording}));
    QVERIFY(xdo({"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(!screen.findWindow(QStringLiteral("选择保存路径")), 10000);
    QVERIFY(!QFileInfo::exists(recording));

    // A drag of the live card onto tile 1 plays that room there.
    const QPoint liveCard = cardArea(1).center();
    const QPoint tile0 = tileCenter(0).center();
    clickEmptyStrip();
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
    QVERIFY(chooseFromMenu(liveCard, {"Down", "Right", "Down", "Down", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(TileView::playUrlRequests(sim, kLive) > before, 20000);
    QVERIFY2(TileView::seesMovingPattern(screen, tileCenter(2), 40000), "the room does not play in tile 3");

    // The room goes live: its tile reloads and plays, its card moves to the front of its
    // group, and the recording begins.
    sim.control("room", "{\"roomId\": 2000002, \"liveStatus\": 1}");
    QVERIFY2(
        TileView::seesMovingPattern(screen, tileCenter(1), 60000), "the room that went live does not play in tile 2");
    QVERIFY2(
        waitForLooks(screen, {"offline pinned", "live", "live", "unknown"}, 30000, &seen), qPrintable(seen.join(", ")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 100000, 30000);

    // It goes offline: the recording stops and its end is reported once.
    sim.control("room", "{\"roomId\": 2000002, \"liveStatus\": 0}");
    QDeadlineTimer reportDeadline(60000);
    unsigned long report = 0;
    while (!report && !reportDeadline.hasExpired()) {
        report = screen.findWindow(QStringLiteral("录制中止"));
        QTest::qWait(300);
    }
    QVERIFY2(report, "no end report");
    QTest::qWait(500);
    QVERIFY(xdo({"windowfocus", "--sync", QString::number(report)}));
    QVERIFY(xdo({"key", "Return"}));
    QTRY_VERIFY_WITH_TIMEOUT(!screen.findWindow(QStringLiteral("录制中止")), 10000);
    // Four more watchdog ticks bring no second report.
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
