// The program with rooms stored in a 2 × 2 layout, as a user sees it: live rooms play in
// their tiles, an offline room and an empty tile say so in their labels.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QtTest>

using namespace TileView;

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
            qPrintable(QStringLiteral("tile %1 shows no moving picture; the program said:\n%2")
                           .arg(it.key())
                           .arg(QString::fromUtf8(run.output().right(3000)))));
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

    // A pointer that rests on the menu bar until the labels are gone, then goes straight into
    // a playing tile's picture, brings that tile's labels back.
    const QRect main = run.screen().geometry(window);
    run.screen().movePointer(QPoint(main.center().x(), main.top() + 8));
    QTest::qWait(3000);
    run.screen().movePointer(liveTile.center());
    QDeadlineTimer labels(5000);
    bool shown = false;
    while (!shown && !labels.hasExpired()) {
        shown = PictureCheck::contains(run.screen().grab(bottomStrip(liveTile)), titleLabelText(liveTiles.first()));
        if (!shown)
            QTest::qWait(150);
    }
    QVERIFY2(shown, "a playing tile entered straight from the menu bar does not show its labels");

    // Only live rooms were asked for a stream.
    for (auto it = liveTiles.cbegin(); it != liveTiles.cend(); ++it)
        QVERIFY(playUrlRequests(sim, players[it.key()]) >= 1);
    QCOMPARE(playUrlRequests(sim, kOfflineRoom), 0);
    QCOMPARE(playUrlRequests(sim, QStringLiteral("0")), 0);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestGridTiles)
#include "tst_e2e_grid_tiles.moc"
