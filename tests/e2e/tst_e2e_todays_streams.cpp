// Rooms of today's live service as a user meets them, against the simulator asking what
// today's service asks: a room offering FLV and HLS plays from FLV at the quality asked; a room
// offering only HLS (MPEG-TS, and fragmented MP4) plays with its comments, shows the lower
// quality it was given, and its recording, made from the card's menu with the save dialog,
// keeps the stream's container and is read by ffprobe with its video; a room whose only FLV is
// HEVC plays from its AVC HLS stream, and a refused room info still names the streamer.
// Driven with xdotool.
#include "CardStrip.h"
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const QString kRoom = QStringLiteral("4000001");
const QString kTitle = QStringLiteral("今日直播");
const QString kName = QStringLiteral("流媒体Hana");

QString text(const Json& entry, const char* key)
{
    return entry.contains(key) && entry[key].is_string() ? QString::fromStdString(entry[key].get<std::string>())
                                                         : QString();
}

// The paths of the HTTP requests the simulator saw that begin with prefix.
QStringList pathsSeen(const LiveSim& sim, const QString& prefix)
{
    QStringList paths;
    for (const Json& entry : sim.log()) {
        const QString path = text(entry, "path");
        if (text(entry, "kind") == QLatin1String("http") && path.startsWith(prefix))
            paths << path;
    }
    return paths;
}

// The streams ffprobe finds in a file: "codec_type,codec_name" lines.
QString streamsOf(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return QStringLiteral("ffprobe failed: ") + QString::fromLocal8Bit(probe.readAllStandardError());
    return QString::fromLocal8Bit(probe.readAllStandardOutput());
}

// What the program itself wrote to its output, without the lines of libVLC and the sound library.
QString programLines(const QByteArray& output)
{
    QStringList lines;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.startsWith("ALSA") && !line.startsWith('[') && !line.trimmed().isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines.mid(std::max(0, int(lines.size()) - 40)).join(QLatin1Char('\n'));
}

} // namespace

class TestTodaysStreams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roomPlaysTheStreamChosen_data();
    void roomPlaysTheStreamChosen();
};

void TestTodaysStreams::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    // The labels below are drawn the way the program draws its own.
    QFile styleSheet(QStringLiteral(VISTOMAR_PROGRAM_DIR "/utils/qdark.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromLocal8Bit(styleSheet.readAll()));
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
}

void TestTodaysStreams::roomPlaysTheStreamChosen_data()
{
    QTest::addColumn<QString>("offer");
    QTest::addColumn<QList<int>>("qualities"); // what the room accepts
    QTest::addColumn<bool>("strictRoomInfo");
    QTest::addColumn<QString>("streamPath"); // what the tile must download, below /
    QTest::addColumn<QString>("notPath"); // what it must not
    QTest::addColumn<QString>("label"); // the top label's text
    QTest::addColumn<QString>("recording"); // the extension of a recording, "" for none

    const QString top = QStringLiteral("    窗口2  ");
    QTest::newRow("FLV and HLS: FLV at the quality asked")
        << "flv+hls" << QList<int> {10000, 400, 250, 80} << false
        << QStringLiteral("live-bvc/%1/live_%1_400.flv").arg(kRoom) << "hls/" << top + kTitle << "";
    QTest::newRow("HLS MPEG-TS only, at the best quality below the one asked")
        << "hls-ts" << QList<int> {250, 80} << false << QStringLiteral("hls/%1/250/ts/").arg(kRoom) << "live-bvc/"
        << top + QStringLiteral("[超清] ") + kTitle << "ts";
    QTest::newRow("HLS fragmented MP4 only")
        << "hls-fmp4" << QList<int> {10000, 400, 250, 80} << false << QStringLiteral("hls/%1/400/fmp4/").arg(kRoom)
        << "live-bvc/" << top + kTitle << "mp4";
    QTest::newRow("HEVC FLV beside AVC HLS, room info refused")
        << "hevc-flv" << QList<int> {10000, 400, 250, 80} << true << QStringLiteral("hls/%1/400/ts/").arg(kRoom)
        << "live-bvc/" << top + kTitle << "";
}

void TestTodaysStreams::roomPlaysTheStreamChosen()
{
    QFETCH(QString, offer);
    QFETCH(QList<int>, qualities);
    QFETCH(bool, strictRoomInfo);
    QFETCH(QString, streamPath);
    QFETCH(QString, notPath);
    QFETCH(QString, label);
    QFETCH(QString, recording);

    Json room = {{"roomId", kRoom.toLongLong()}, {"uid", 91001}, {"uname", kName.toStdString()},
        {"title", kTitle.toStdString()}, {"liveStatus", 1}, {"offer", offer.toStdString()},
        {"qualities", Json::array()}, {"stream", {{"speed", 1}, {"burstMs", 4000}}}};
    for (int quality : qualities)
        room["qualities"].push_back(quality);
    Json scenario = {{"rooms", Json::array({room})}, {"protocol", "current"}, {"strictRoomInfo", strictRoomInfo}};
    LiveSim sim(scenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));

    // The room on the first two of four tiles at quality 400, the second without its comment
    // overlay, which would stand over its top label; and the room's card pinned in the strip.
    Json record = RoomSettings({kRoom, kRoom, "0", "0"}, 2, 400).overlayShown(1, false).record();
    record["roomid"] = Json::object({{kRoom.toStdString(), true}});
    record["control"] = true;
    ProgramRun run(sim, record);
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    X11Screen& screen = run.screen();
    // The card strip stands above the grid: the tiles are placed in the grid's own area.
    const QRect grid = run.waitForGrid();
    QVERIFY(!grid.isEmpty());
    const QRect tile = RoomSettings::tileArea(grid, 2, 0);
    const QRect bare = RoomSettings::tileArea(grid, 2, 1);
    screen.movePointer(RoomSettings::tileArea(grid, 2, 3).center());

    QVERIFY2(TileView::seesMovingPattern(screen, TileView::inner(tile), 60000), run.output().constData());
    QVERIFY2(!pathsSeen(sim, QLatin1Char('/') + streamPath).isEmpty(),
        qPrintable(pathsSeen(sim, QStringLiteral("/")).join(QLatin1Char(' '))));
    QVERIFY2(pathsSeen(sim, QLatin1Char('/') + notPath).isEmpty(),
        qPrintable(pathsSeen(sim, QLatin1Char('/') + notPath).join(QLatin1Char(' '))));
    QVERIFY(!sim.requests(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo")).empty());

    // The labels: the streamer's name (from the room info, or from its fallback when the room
    // info is refused) and the title, with the quality received when it is less than asked.
    QVERIFY2(TileView::seesMovingPattern(screen, TileView::inner(bare), 60000), run.output().constData());
    // A loaded machine may take a while to bring an HLS tile's labels up: generous bounds.
    QVERIFY2(TileView::seesText(screen, bare, TileView::bottomStrip(bare), TileView::titleLabelText(kName), 30000),
        "the streamer's name does not show");
    QVERIFY2(TileView::seesText(screen, bare, TileView::topStrip(bare), TileView::topLabelText(label), 30000),
        qPrintable(QStringLiteral("the top label does not read \"%1\"").arg(label)));

    QRect overlay;
    QTRY_VERIFY_WITH_TIMEOUT(!(overlay = TileView::overlayOver(screen, tile)).isNull(), 20000);
    QVERIFY2(TileView::commentShows(
                 sim, screen, TileView::danmakuPane(overlay), kRoom, QStringLiteral("大家好 hello"), 20000),
        "no comment shows");

    if (!recording.isEmpty()) {
        CardStrip strip(1);
        QVERIFY2(strip.locate(screen, window), "no pinned card in the strip");
        QStringList seen;
        QVERIFY2(strip.waitForLooks(screen, {"live pinned"}, 40000, &seen), qPrintable(seen.join(", ")));
        QTemporaryDir folder;
        const QString typed = folder.filePath(QStringLiteral("recording.flv"));
        const QString file = folder.filePath(QStringLiteral("recording.") + recording);
        const QPoint card = strip.cardArea(0).center();
        QVERIFY(strip.chooseFromMenu(card, {"Down", "Down", "Down", "Return"}));
        QVERIFY2(CardStrip::saveAs(screen, typed), "no save dialog, or it did not close");
        // A few segments, then the user's cancel.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(file).size() > 300000,
            qPrintable(QStringLiteral("%1 bytes recorded; the folder holds %2; the program said: %3")
                           .arg(QFileInfo(file).size())
                           .arg(QDir(folder.path()).entryList(QDir::Files).join(QLatin1Char(' ')))
                           .arg(programLines(run.output()))),
            90000);
        QVERIFY(strip.chooseFromMenu(card, {"Down", "Down", "Down", "Return"}));
        QVERIFY2(!QFileInfo::exists(typed), "the recording went into the name typed, not the stream's container");
        const QString streams = streamsOf(file);
        QVERIFY2(streams.contains(QLatin1String("h264,video")), qPrintable(streams));
    }

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestTodaysStreams)
#include "tst_e2e_todays_streams.moc"
