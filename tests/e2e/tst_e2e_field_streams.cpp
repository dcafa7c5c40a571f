// HLS rooms under the conditions met in the field, with one tile playing the room and its card
// recording it: segments that are refused for a while though the playlist goes on (the tile
// plays again and the recording grows again once they come back), and addresses that expire
// every 20 s (the tile plays on without a reload and the recording stays one growing part).
// The program's GUI thread never stays away from its event loop for more than a second.
// Driven with xdotool.
#include "CardStrip.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const QString kRoom = QStringLiteral("4100001");
constexpr qint64 kLongestGuiHoldMs = 1000;

// The recording's parts in folder: the stream files the program wrote there (beside the
// comments files), by name.
QFileInfoList partsIn(const QString& folder)
{
    return QDir(folder).entryInfoList({"*.flv", "*.ts", "*.mp4"}, QDir::Files, QDir::Name);
}

qint64 bytesIn(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& part : partsIn(folder))
        total += part.size();
    return total;
}

// How many times the room's init section was sent: once for every stream begun.
int initSections(const LiveSim& sim)
{
    int count = 0;
    for (const Json& segment : sim.segmentsSent(kRoom))
        count += segment["sequence"].is_null() ? 1 : 0;
    return count;
}

QString describe(const QFileInfoList& parts)
{
    QStringList names;
    for (const QFileInfo& part : parts)
        names << QStringLiteral("%1 (%2 bytes)").arg(part.fileName()).arg(part.size());
    return names.join(QStringLiteral(", "));
}

} // namespace

class TestFieldStreams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void segmentsRefusedForAWhile();
    void addressesThatExpire();

private:
    // Starts the program on room (offer, settings) with the first of four tiles playing it and its
    // card pinned; then starts the card's recording into folder. False, with why, on a failure.
    bool startPlayingAndRecording(const Json& room, const QString& folder, QString* why);

    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<ProgramRun> run;
    QRect tile;
    QPoint card;
};

void TestFieldStreams::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
}

bool TestFieldStreams::startPlayingAndRecording(const Json& room, const QString& folder, QString* why)
{
    Json scenario = {{"rooms", Json::array({room})}, {"protocol", "current"}};
    sim = std::make_unique<LiveSim>(scenario);
    if (!sim->started()) {
        *why = sim->startError();
        return false;
    }
    // The room on the first of four tiles, without its comment overlay over the picture.
    Json record = RoomSettings({kRoom, "0", "0", "0"}, 2, 250).overlayShown(0, false).record();
    record["roomid"] = Json::object({{kRoom.toStdString(), true}});
    record["control"] = true;
    run = std::make_unique<ProgramRun>(*sim, record);
    if (!run->start()) {
        *why = QStringLiteral("the program did not start");
        return false;
    }
    const unsigned long window = run->waitForMainWindow();
    const QRect grid = window ? run->waitForGrid() : QRect();
    if (grid.isEmpty()) {
        *why = QString::fromLocal8Bit(run->output());
        return false;
    }
    X11Screen& screen = run->screen();
    tile = RoomSettings::tileArea(grid, 2, 0);
    screen.movePointer(RoomSettings::tileArea(grid, 2, 3).center());
    if (!TileView::seesMovingPattern(screen, TileView::inner(tile), 60000)) {
        *why = QStringLiteral("the tile does not play: ") + QString::fromLocal8Bit(run->output());
        return false;
    }
    CardStrip strip(1);
    QStringList seen;
    if (!strip.locate(screen, window) || !strip.waitForLooks(screen, {"live pinned"}, 40000, &seen)) {
        *why = QStringLiteral("no live pinned card: ") + seen.join(QStringLiteral(", "));
        return false;
    }
    card = strip.cardArea(0).center();
    if (!strip.chooseFromMenu(card, {"Down", "Down", "Down", "Return"})
        || !CardStrip::saveAs(screen, QDir(folder).filePath(QStringLiteral("recording.flv")))) {
        *why = QStringLiteral("the recording could not be started");
        return false;
    }
    return true;
}

// The segments of the room are refused for 25 s while its playlist moves on: the streams that
// bring nothing are begun anew rather than followed silently, the tile plays again afterwards,
// and the recording grows again.
void TestFieldStreams::segmentsRefusedForAWhile()
{
    QTemporaryDir folder;
    const Json room = {{"roomId", kRoom.toLongLong()}, {"uid", 91101}, {"uname", "U"}, {"title", "T"},
        {"liveStatus", 1}, {"offer", "hls-fmp4"}, {"qualities", {250, 80}}};
    QString why;
    QVERIFY2(startPlayingAndRecording(room, folder.path(), &why), qPrintable(why));
    X11Screen& screen = run->screen();
    QTRY_VERIFY_WITH_TIMEOUT(bytesIn(folder.path()) > 100000, 60000);
    const int initsBefore = initSections(*sim);

    sim->control("room", "{\"roomId\": " + kRoom.toUtf8() + ", \"hls\": {\"refuseSegmentsAfterMs\": 0}}");
    QTest::qWait(25000);
    // The streams that brought no byte were begun anew (each new beginning takes the init
    // section again) rather than followed silently.
    QVERIFY2(initSections(*sim) > initsBefore, qPrintable(QString::number(initsBefore)));
    const qint64 during = bytesIn(folder.path());
    sim->control("room", "{\"roomId\": " + kRoom.toUtf8() + ", \"hls\": {}}");

    QVERIFY2(TileView::seesMovingPattern(screen, TileView::inner(tile), 60000), run->output().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(
        bytesIn(folder.path()) > during + 100000, qPrintable(describe(partsIn(folder.path()))), 60000);

    const qint64 hold = run->longestGuiHoldMs();
    qInfo("segments refused for 25 s: longest GUI hold %lld ms", hold);
    QVERIFY(hold >= 0);
    QVERIFY2(hold <= kLongestGuiHoldMs, qPrintable(QString::number(hold)));
    CardStrip(1).chooseFromMenu(card, {"Down", "Down", "Down", "Return"});
    QVERIFY(run->closeAndWait());
    run.reset();
    sim.reset();
}

// The room's addresses live 20 s and are refused after that (the service's live an hour, or
// five minutes on some hosts: the same event, sooner). Over a minute the tile's picture moves
// at every look, neither the tile nor the recording starts its stream anew (each has the init
// section once), and the recording stays one part that keeps growing.
void TestFieldStreams::addressesThatExpire()
{
    QTemporaryDir folder;
    const Json room = {{"roomId", kRoom.toLongLong()}, {"uid", 91101}, {"uname", "U"}, {"title", "T"},
        {"liveStatus", 1}, {"offer", "hls-fmp4"}, {"qualities", {250, 80}}, {"streamTtl", 20}, {"hostsPerStream", 2},
        {"hls", {{"form", "today"}}}};
    QString why;
    QVERIFY2(startPlayingAndRecording(room, folder.path(), &why), qPrintable(why));
    X11Screen& screen = run->screen();
    QTRY_VERIFY_WITH_TIMEOUT(bytesIn(folder.path()) > 50000, 60000);

    qint64 before = bytesIn(folder.path());
    for (int look = 0; look < 6; ++look) {
        QTest::qWait(8000);
        QVERIFY2(TileView::seesMovingPattern(screen, TileView::inner(tile), 6000),
            qPrintable(QStringLiteral("look %1: the picture stands still").arg(look)));
        const QFileInfoList parts = partsIn(folder.path());
        QVERIFY2(parts.size() == 1, qPrintable(describe(parts)));
        QVERIFY2(parts.first().size() > before, qPrintable(describe(parts)));
        before = parts.first().size();
    }

    // Each of the two readers (the tile and the recording) took the init section once: no
    // stream was begun anew.
    QCOMPARE(initSections(*sim), 2);
    QVERIFY(sim->requests(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo")).size() >= 4);

    const qint64 hold = run->longestGuiHoldMs();
    qInfo("addresses that expire every 20 s: longest GUI hold %lld ms", hold);
    QVERIFY(hold >= 0);
    QVERIFY2(hold <= kLongestGuiHoldMs, qPrintable(QString::number(hold)));
    CardStrip(1).chooseFromMenu(card, {"Down", "Down", "Down", "Return"});
    QVERIFY(run->closeAndWait());
    run.reset();
    sim.reset();
}

QTEST_MAIN(TestFieldStreams)
#include "tst_e2e_field_streams.moc"
