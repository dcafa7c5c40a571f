// Comments sent by the danmaku server show in the overlay of the tile playing that room, in
// the danmaku pane or, with a translation mark, in the translation pane.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QtTest>
#include <memory>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "a", "title": "one", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}},
  {"roomId": 1000002, "uid": 70002, "uname": "b", "title": "two", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}}
]})";

// The two panes of an overlay.
struct Panes
{
    QRect danmaku;
    QRect translation;
};

Panes panesOf(const QRect& overlay)
{
    return {TileView::danmakuPane(overlay), TileView::translationPane(overlay)};
}

// The program showing the two rooms in a 2 x 2 grid, with both overlays found on screen.
struct TwoRooms
{
    LiveSim sim {kScenario};
    ProgramRun run {sim, RoomSettings({"1000001", "1000002", "0", "0"}, 2, 80).record()};
    QRect area;
    QRect overlays[2];

    // Empty when the rooms play with their overlays shown; else what went wrong.
    QString start()
    {
        if (!sim.started())
            return sim.startError();
        if (!run.start() || !run.waitForMainWindow())
            return QStringLiteral("no main window: ") + QString::fromUtf8(run.output());
        area = run.waitForGrid();
        if (area.isEmpty())
            return QStringLiteral("the main window shows no grid");
        // The pointer rests away from both tiles, so that no label shows.
        run.screen().movePointer(RoomSettings::tileArea(area, 2, 3).center());
        if (!QTest::qWaitFor([&] { return sim.joinedDanmaku(1000001) && sim.joinedDanmaku(1000002); }, 30000))
            return QStringLiteral("the rooms' comments were never joined");
        for (int k = 0; k < 2; ++k) {
            const QRect tile = RoomSettings::tileArea(area, 2, k);
            if (!QTest::qWaitFor(
                    [&] { return !(overlays[k] = TileView::overlayOver(run.screen(), tile)).isNull(); }, 10000))
                return QStringLiteral("no overlay over tile %1").arg(k);
        }
        return QString();
    }
};

// Pixels of exactly this colour: a super chat's band, which neither the test pattern nor the
// overlay's own colours hold.
int pixelsOf(const QImage& picture, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            count += (picture.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
    return count;
}

} // namespace

class TestComments : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
        rooms = std::make_unique<TwoRooms>();
        const QString why = rooms->start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    void cleanup() { rooms.reset(); }

    void commentsReachTheirTilesPane();
    void superChatPinnedUntilItsTime();

private:
    std::unique_ptr<TwoRooms> rooms;
};

void TestComments::commentsReachTheirTilesPane()
{
    LiveSim& sim = rooms->sim;
    ProgramRun& run = rooms->run;
    const QRect* overlays = rooms->overlays;
    const Panes first = panesOf(overlays[0]);
    const Panes second = panesOf(overlays[1]);
    auto look = [&](const QRect& pane) { return run.screen().grab(pane); };
    const QImage firstDanmaku = look(first.danmaku);
    const QImage firstTranslation = look(first.translation);
    const QImage secondDanmaku = look(second.danmaku);
    const QImage secondTranslation = look(second.translation);

    // An ordinary comment for the second room: its danmaku pane changes, nothing else.
    sim.control(QStringLiteral("comment"), R"({"roomId": 1000002, "texts": ["大家好 hello 123"]})");
    QTRY_VERIFY_WITH_TIMEOUT(PictureCheck::changedShare(look(second.danmaku), secondDanmaku) > 0.005, 10000);
    QTest::qWait(300);
    QCOMPARE(PictureCheck::changedShare(look(second.translation), secondTranslation), 0.0);
    QCOMPARE(PictureCheck::changedShare(look(first.danmaku), firstDanmaku), 0.0);
    QCOMPARE(PictureCheck::changedShare(look(first.translation), firstTranslation), 0.0);

    // A translation for the first room: its translation pane changes, its danmaku pane not.
    sim.control(QStringLiteral("comment"), R"({"roomId": 1000001, "texts": ["【翻译】今天也请多关照"]})");
    QTRY_VERIFY_WITH_TIMEOUT(PictureCheck::changedShare(look(first.translation), firstTranslation) > 0.005, 10000);
    QTest::qWait(300);
    QCOMPARE(PictureCheck::changedShare(look(first.danmaku), firstDanmaku), 0.0);
    QCOMPARE(PictureCheck::changedShare(look(second.translation), secondTranslation), 0.0);

    QVERIFY(run.closeAndWait());
}

// A super chat of the second room shows pinned over its overlay's danmaku pane, in its own
// colours, and nowhere else; it leaves after its time.
void TestComments::superChatPinnedUntilItsTime()
{
    LiveSim& sim = rooms->sim;
    ProgramRun& run = rooms->run;
    const QRect* overlays = rooms->overlays;
    const QRgb band = qRgb(0x3D, 0x7A, 0x19);
    const auto bandPixels = [&](int k) { return pixelsOf(run.screen().grab(panesOf(overlays[k]).danmaku), band); };
    QCOMPARE(bandPixels(1), 0);

    sim.control(QStringLiteral("superchat"),
        R"({"roomId": 1000002, "id": 31, "uname": "listener", "price": 30, "message": "hello", "time": 4,
            "background_bottom_color": "#3D7A19", "background_color": "#C4E2F5"})");
    QTRY_VERIFY_WITH_TIMEOUT(bandPixels(1) > 200, 15000);
    QCOMPARE(bandPixels(0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(bandPixels(1), 0, 20000);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestComments)
#include "tst_e2e_comments.moc"
