// The program with rooms stored in a 2 × 2 layout, as a user sees it: live rooms play in
// their tiles, an offline room and an empty tile say so in their labels.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "星野ミナ", "title": "早安聊天", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 1000002, "uid": 70002, "uname": "月见ルナ", "title": "晚间歌会", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 1000003, "uid": 70003, "uname": "白鹭Sora", "title": "恐怖解谜", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 1000004, "uid": 70004, "uname": "翠川Aoi", "title": "手工绘画", "liveStatus": 0}
]})";

using NamesByTile = QMap<int, QString>; // grid position → streamer name

const QString kOfflineRoom = QStringLiteral("1000004");
const QString kLabelStyle = QStringLiteral("background-color:#293038");
const QColor kLabelBackground(0x29, 0x30, 0x38);

// The tile's inside, clear of its border.
QRect inner(const QRect& tile)
{
    return tile.adjusted(4, 4, -4, -4);
}

// The strip of the tile where the top label lies, and the one of the control frame.
QRect topStrip(const QRect& tile)
{
    return QRect(tile.left(), tile.top(), tile.width(), 34);
}

QRect bottomStrip(const QRect& tile)
{
    return QRect(tile.left(), tile.bottom() - 53, tile.width(), 54);
}

QImage topLabelText(const QString& text)
{
    return PictureCheck::renderedText(text, QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold), QStringLiteral("frame"),
        kLabelStyle, kLabelBackground);
}

QImage titleLabelText(const QString& text)
{
    return PictureCheck::renderedText(text, QApplication::font(), QStringLiteral("titleLabel"),
        QStringLiteral("background-color:#00000000"), kLabelBackground);
}

// Waits until the screen area shows needle, moving the pointer onto the tile first (the
// labels show while the pointer is over the tile).
bool seesText(X11Screen& screen, const QRect& tile, const QRect& strip, const QImage& needle, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    screen.movePointer(tile.center() + QPoint(1, 0));
    screen.movePointer(tile.center());
    while (!deadline.hasExpired()) {
        if (PictureCheck::contains(screen.grab(strip), needle))
            return true;
        QTest::qWait(150);
    }
    return false;
}

// Waits until the tile shows the test pattern moving: two looks a second apart that both
// show its colours and differ.
bool seesMovingPattern(X11Screen& screen, const QRect& area, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const QImage first = screen.grab(area);
        if (PictureCheck::showsPattern(first)) {
            QTest::qWait(1000);
            const QImage second = screen.grab(area);
            if (PictureCheck::showsPattern(second) && PictureCheck::changedShare(first, second) > 0.01)
                return true;
        } else {
            QTest::qWait(200);
        }
    }
    return false;
}

int playUrlRequests(const LiveSim& sim, const QString& room)
{
    int count = 0;
    for (const auto& entry : sim.requests(QStringLiteral("/room/v1/Room/playUrl"))) {
        const QString query = QString::fromStdString(entry.value("query", std::string()));
        count += query.contains(QStringLiteral("cid=%1&").arg(room)) || query.endsWith(QStringLiteral("cid=") + room)
            ? 1
            : 0;
    }
    return count;
}

} // namespace

class TestGridTiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roomsShowInTheirTiles_data();
    void roomsShowInTheirTiles();
};

void TestGridTiles::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    // The labels below are drawn the way the program draws its own.
    QFile styleSheet(QStringLiteral(VISTOMAR_PROGRAM_DIR "/utils/qdark.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromLocal8Bit(styleSheet.readAll()));
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
}

void TestGridTiles::roomsShowInTheirTiles_data()
{
    QTest::addColumn<QStringList>("players");
    QTest::addColumn<NamesByTile>("liveTiles"); // position → streamer name
    QTest::addColumn<int>("offlineTile");
    QTest::addColumn<int>("emptyTile");

    QTest::newRow("three live rooms and an offline one")
        << QStringList {"1000001", "1000002", "1000004", "1000003"}
        << NamesByTile {{0, "星野ミナ"}, {1, "月见ルナ"}, {3, "白鹭Sora"}} << 2 << -1;
    QTest::newRow("two live rooms, an offline one and an empty tile")
        << QStringList {"1000001", "0", "1000002", "1000004"} << NamesByTile {{0, "星野ミナ"}, {2, "月见ルナ"}} << 3
        << 1;
}

void TestGridTiles::roomsShowInTheirTiles()
{
    QFETCH(QStringList, players);
    QFETCH(NamesByTile, liveTiles);
    QFETCH(int, offlineTile);
    QFETCH(int, emptyTile);

    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    // The overlays of the tiles whose labels are read would cover the start of the top label.
    RoomSettings settings(players, 2, 80);
    settings.overlayShown(offlineTile, false);
    if (emptyTile >= 0)
        settings.overlayShown(emptyTile, false);
    ProgramRun run(sim, settings.record());
    QVERIFY(run.screen().isOpen());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    const QRect area = run.waitForGrid();
    QVERIFY2(!area.isEmpty(), "the main window shows no grid");

    for (auto it = liveTiles.cbegin(); it != liveTiles.cend(); ++it) {
        const QRect tile = RoomSettings::tileArea(area, 2, it.key());
        QVERIFY2(seesMovingPattern(run.screen(), inner(tile), 30000),
            qPrintable(QStringLiteral("tile %1 shows no moving picture").arg(it.key())));
    }

    const QRect offline = RoomSettings::tileArea(area, 2, offlineTile);
    QVERIFY2(!PictureCheck::showsPattern(run.screen().grab(inner(offline))), "the offline room's tile shows a picture");
    const QImage offlineName = titleLabelText(QStringLiteral("（未开播）翠川Aoi"));
    QVERIFY(!offlineName.isNull());
    QVERIFY2(seesText(run.screen(), offline, bottomStrip(offline), offlineName),
        "the offline room's tile does not show \"（未开播）\" and the streamer's name");
    QVERIFY2(seesText(run.screen(), offline, topStrip(offline),
                 topLabelText(QStringLiteral("    窗口%1  手工绘画").arg(offlineTile + 1))),
        "the offline room's tile does not show its title");

    // The same look at a live tile finds its own streamer, and not the offline text.
    const int live = liveTiles.firstKey();
    const QRect liveTile = RoomSettings::tileArea(area, 2, live);
    QVERIFY2(seesText(run.screen(), liveTile, bottomStrip(liveTile), titleLabelText(liveTiles.first())),
        "a live tile does not show its streamer's name");
    QVERIFY(!PictureCheck::contains(run.screen().grab(bottomStrip(liveTile)), offlineName));

    if (emptyTile >= 0) {
        const QRect empty = RoomSettings::tileArea(area, 2, emptyTile);
        QVERIFY2(!PictureCheck::showsPattern(run.screen().grab(inner(empty))), "the empty tile shows a picture");
        QVERIFY2(seesText(run.screen(), empty, topStrip(empty),
                     topLabelText(QStringLiteral("    窗口%1  未定义的直播间").arg(emptyTile + 1))),
            "the empty tile does not show \"未定义的直播间\"");
        QVERIFY2(seesText(run.screen(), empty, bottomStrip(empty), titleLabelText(QStringLiteral("未定义"))),
            "the empty tile does not show \"未定义\"");
    }

    // Only live rooms were asked for a stream.
    for (auto it = liveTiles.cbegin(); it != liveTiles.cend(); ++it)
        QVERIFY(playUrlRequests(sim, players[it.key()]) >= 1);
    QCOMPARE(playUrlRequests(sim, kOfflineRoom), 0);
    QCOMPARE(playUrlRequests(sim, QStringLiteral("0")), 0);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestGridTiles)
#include "tst_e2e_grid_tiles.moc"
