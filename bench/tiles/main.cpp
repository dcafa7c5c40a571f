// Tile benchmarks against the live-service simulator, on the X display in $DISPLAY:
//  - the program with 4 tiles (2 × 2) playing 4 streams at quality 400 for a while, against
//    bare libVLC players (tiles_baseline) of the same streams in windows of the same size:
//    CPU seconds and peak memory of each, and the ratios; then 9 tiles alone;
//  - time from a tile's room info request to its first picture, per quality;
//  - nine tiles starting at once on a link the simulator throttles to 1.5 × the sum of their
//    bitrates: time to each tile's first picture;
//  - start-up time to the shown main window with 18 tiles while the room page host hangs;
//  - against today's service: time from the play-info answer to the first picture of a room
//    offering FLV and of rooms offering only HLS (2-s segments), per quality;
//  - nine tiles of rooms offering four picture sizes, on 原画 against 自动, and a tile popped out
//    to the whole screen on 自动.
// Prints figures only.
//   bench_tiles [--seconds N]   (default 60)
//   bench_tiles --slow-link-only   (the first pictures with a 1 s burst and the throttled case)
//   bench_tiles --today-only   (the first pictures against today's service)
//   bench_tiles --auto-only [--seconds N]   (nine tiles on 原画 against nine on 自动)
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "service/Quality.h"
#include "support/LiveSim.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// Media time the simulator sends at once on connect, as a server's picture cache would. A tile
// must reach its start threshold within its 3 s playback watchdog, so a short burst keeps
// the higher qualities reloading (the first-picture figures show this).
constexpr int kBurstMs = 6000;

struct Usage
{
    double cpuSeconds = 0;
    double peakMiB = 0;
};

Usage usageOf(qint64 pid)
{
    Usage usage;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            usage.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                usage.peakMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return usage;
}

// Stream bytes per second of a fixture: video and 64 kbit/s of sound (tools/live-sim).
qint64 streamBytesPerSecond(int quality)
{
    const qint64 videoBits = quality == 80 ? 300000 : quality == 250 ? 600000 : quality == 400 ? 800000 : 1200000;
    return (videoBits + 64000) / 8;
}

nlohmann::ordered_json scenario(int rooms, int burstMs)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int k = 0; k < rooms; ++k)
        list.push_back({{"roomId", 1000001 + k}, {"uid", 70001 + k}, {"uname", "streamer"}, {"title", "bench"},
            {"liveStatus", 1}, {"stream", {{"speed", 1}, {"burstMs", burstMs}}}});
    return {{"rooms", list}};
}

QStringList roomIds(int count)
{
    QStringList rooms;
    for (int k = 0; k < count; ++k)
        rooms << QString::number(1000001 + k);
    return rooms;
}

// The program playing count rooms in a side × side grid at quality 400 for seconds.
Usage runProgram(int count, int side, int seconds, QSize* tileSize)
{
    LiveSim sim(scenario(count, kBurstMs));
    ProgramRun run(sim, RoomSettings(roomIds(count), side, 400).record());
    if (!sim.started() || !run.start() || !run.waitForMainWindow()) {
        std::printf("  the program did not start\n");
        return {};
    }
    const QRect window = run.screen().geometry(run.mainWindow());
    if (tileSize)
        *tileSize = RoomSettings::tileArea(window, side, 0).size();
    QThread::sleep(unsigned(seconds));
    const Usage usage = usageOf(run.pid());
    // Figures of tiles that do not play would mean nothing: say how many show a picture.
    int playing = 0;
    for (int k = 0; k < count; ++k)
        playing += PictureCheck::showsPattern(run.screen().grab(
                       RoomSettings::tileArea(window, side, k).adjusted(window.width() / side / 4, 8, -8, -60)))
            ? 1
            : 0;
    std::printf("  (%d of %d tiles show a picture at the end; %zu play URL requests)\n", playing, count,
        sim.requests(QStringLiteral("/room/v1/Room/playUrl")).size());
    run.closeAndWait();
    return usage;
}

Usage runBaseline(int count, int seconds, const QSize& tileSize)
{
    LiveSim sim(scenario(count, kBurstMs));
    QStringList arguments {
        QString::number(seconds + 30), QString::number(tileSize.width()), QString::number(tileSize.height())};
    for (const QString& room : roomIds(count))
        arguments << sim.httpBase().toString() + QStringLiteral("/stream/%1/400.flv").arg(room);
    QProcess baseline;
    baseline.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    baseline.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tiles_baseline"), arguments);
    if (!sim.started() || !baseline.waitForStarted(10000)) {
        std::printf("  the baseline did not start\n");
        return {};
    }
    QThread::sleep(unsigned(seconds));
    const Usage usage = usageOf(baseline.processId());
    baseline.terminate();
    if (!baseline.waitForFinished(10000))
        baseline.kill();
    baseline.waitForFinished(5000);
    return usage;
}

// The simulator's clock (ms since its start) minus ours, from one request logged in between.
qint64 simClockOffset(const LiveSim& sim, const QElapsedTimer& clock)
{
    QTcpSocket socket;
    const qint64 before = clock.elapsed();
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim.httpPort());
    socket.waitForConnected(5000);
    socket.write("GET /clock-mark HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    socket.waitForBytesWritten(5000);
    socket.waitForReadyRead(5000);
    const qint64 after = clock.elapsed();
    for (const auto& entry : sim.requests(QStringLiteral("/clock-mark")))
        return entry.value("timeMs", qint64(0)) - (before + after) / 2;
    return 0;
}

// When, by clock, the single tile of the run first shows the test pattern; -1 when it did not
// within 30 s.
qint64 firstPatternAt(ProgramRun& run, const QElapsedTimer& clock)
{
    const QRect tile = run.screen().geometry(run.mainWindow()).adjusted(8, 40, -8, -60);
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (PictureCheck::showsPattern(run.screen().grab(tile)))
            return clock.elapsed();
        QThread::msleep(10);
    }
    return -1;
}

void firstPicture(int quality, int burstMs)
{
    LiveSim sim(scenario(1, burstMs));
    RoomSettings settings({QStringLiteral("1000001")}, 1, quality);
    settings.overlayShown(0, false);
    ProgramRun run(sim, settings.record());
    QElapsedTimer clock;
    clock.start();
    const qint64 offset = simClockOffset(sim, clock);
    if (!run.start() || !run.waitForMainWindow()) {
        std::printf("  %5d: the program did not start\n", quality);
        return;
    }
    const qint64 shown = firstPatternAt(run, clock);
    const auto infos = sim.requests(QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom"));
    const auto urls = sim.requests(QStringLiteral("/room/v1/Room/playUrl"));
    if (shown < 0 || infos.empty()) {
        std::printf("  %5d: no picture within 30 s (%zu room info, %zu play URL requests)\n", quality, infos.size(),
            urls.size());
    } else {
        const qint64 asked = infos.front().value("timeMs", qint64(0)) - offset;
        std::printf("  %5d: %6lld ms from the room info request to the first picture (%zu room info, %zu play URL "
                    "requests)\n",
            quality, static_cast<long long>(shown - asked), infos.size(), urls.size());
    }
    run.closeAndWait();
}

// Against today's service: from the play-info request to the first picture of a room whose
// offer is offer ("flv+hls" plays FLV, "hls-ts" and "hls-fmp4" only HLS with 2-s segments).
void firstPictureToday(int quality, const char* offer)
{
    nlohmann::ordered_json sc = scenario(1, 1000);
    sc["protocol"] = "current";
    sc["rooms"][0]["offer"] = offer;
    LiveSim sim(sc);
    RoomSettings settings({QStringLiteral("1000001")}, 1, quality);
    settings.overlayShown(0, false);
    ProgramRun run(sim, settings.record());
    QElapsedTimer clock;
    clock.start();
    const qint64 offset = simClockOffset(sim, clock);
    if (!run.start() || !run.waitForMainWindow()) {
        std::printf("  %-9s %5d: the program did not start\n", offer, quality);
        return;
    }
    const qint64 shown = firstPatternAt(run, clock);
    const auto infos = sim.requests(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"));
    if (shown < 0 || infos.empty()) {
        std::printf("  %-9s %5d: no picture within 30 s (%zu play-info requests)\n", offer, quality, infos.size());
    } else {
        // The last play-info request before the picture: a tile reloaded meanwhile asked again.
        qint64 asked = infos.front().value("timeMs", qint64(0)) - offset;
        for (const auto& info : infos) {
            const qint64 at = info.value("timeMs", qint64(0)) - offset;
            if (at < shown)
                asked = at;
        }
        std::printf("  %-9s %5d: %6lld ms from the play-info request to the first picture (%zu play-info requests)\n",
            offer, quality, static_cast<long long>(shown - asked), infos.size());
    }
    run.closeAndWait();
}

void firstPicturesToday()
{
    std::printf("first picture against today's service (FLV with a 1000 ms burst; HLS with 2-s segments; goal for "
                "HLS: within 2 segments + 1 s = 5000 ms):\n");
    for (const char* offer : {"flv+hls", "hls-ts", "hls-fmp4"}) {
        for (int quality : {80, 250, 400, 10000}) {
            firstPictureToday(quality, offer);
            std::fflush(stdout);
        }
    }
}

// Nine tiles starting at once on a shared link that carries 1.5 times what they play.
void nineTilesOnAThrottledLink()
{
    constexpr int kQuality = 400;
    constexpr int kSide = 3;
    constexpr int kTiles = kSide * kSide;
    const qint64 link = streamBytesPerSecond(kQuality) * kTiles * 3 / 2;
    nlohmann::ordered_json sc = scenario(kTiles, 1000);
    sc["link"] = {{"bytesPerSecond", link}};
    LiveSim sim(sc);
    RoomSettings settings(roomIds(kTiles), kSide, kQuality);
    for (int k = 0; k < kTiles; ++k)
        settings.overlayShown(k, false);
    ProgramRun run(sim, settings.record());
    QElapsedTimer clock;
    clock.start();
    if (!sim.started() || !run.start() || !run.waitForMainWindow()) {
        std::printf("  the program did not start\n");
        return;
    }
    const QRect window = run.screen().geometry(run.mainWindow());
    std::vector<qint64> shown(kTiles, -1);
    int showing = 0;
    while (clock.elapsed() < 40000 && showing < kTiles) {
        for (int k = 0; k < kTiles; ++k) {
            if (shown[size_t(k)] >= 0)
                continue;
            const QRect area = RoomSettings::tileArea(window, kSide, k).adjusted(8, 8, -8, -8);
            if (PictureCheck::showsPattern(run.screen().grab(area))) {
                shown[size_t(k)] = clock.elapsed();
                ++showing;
            }
        }
        QThread::msleep(100);
    }
    int within20 = 0;
    std::printf(
        "  link %lld kB/s; first picture per tile, from the program's start:", static_cast<long long>(link / 1000));
    for (qint64 at : shown) {
        within20 += at >= 0 && at <= 20000;
        if (at < 0)
            std::printf(" none");
        else
            std::printf(" %.1f s", double(at) / 1000.0);
    }
    std::printf("\n  %d of %d tiles show a picture within 20 s (goal: all); %zu play URL requests\n", within20, kTiles,
        sim.requests(QStringLiteral("/room/v1/Room/playUrl")).size());
    run.closeAndWait();
}

void startUpWithHangingRoomPages()
{
    // The nine rooms are given by their short numbers, which the danmaku clients look up on
    // the rooms' pages; every page hangs.
    nlohmann::ordered_json sc = scenario(9, 1000);
    nlohmann::ordered_json faults = nlohmann::ordered_json::array();
    QStringList shortIds;
    for (int k = 0; k < 9; ++k) {
        sc["rooms"][size_t(k)]["shortId"] = k + 1;
        shortIds << QString::number(k + 1);
        faults.push_back({{"path", "/room/" + shortIds.last().toStdString()}, {"hang", true}});
    }
    sc["faults"] = faults;
    LiveSim sim(sc);
    ProgramRun run(sim, RoomSettings(shortIds, 3, 80).record());
    QElapsedTimer clock;
    clock.start();
    if (!run.start()) {
        std::printf("  the program did not start\n");
        return;
    }
    qint64 shown = -1;
    while (clock.elapsed() < 30000 && shown < 0) {
        if (run.screen().findWindow(QStringLiteral("Vistomar")))
            shown = clock.elapsed();
        else
            QThread::msleep(5);
    }
    run.waitForMainWindow();
    QThread::sleep(3);
    std::size_t pageRequests = 0;
    for (const QString& room : shortIds)
        pageRequests += sim.requests(QStringLiteral("/room/") + room).size();
    std::printf("  start-up to the shown main window, 18 tiles, room pages hanging: %lld ms (%zu room page "
                "requests in the first 3 s)\n",
        static_cast<long long>(shown), pageRequests);
    run.closeAndWait();
}

} // namespace

// Nine rooms offering 1080p, 720p, 480p and 360p of one source ("ladder"), in a 3 × 3 grid filling
// the screen, every tile on quality (原画 or 自动): CPU and memory after seconds, and how many
// tiles show a picture. With popOut, tile 1 is then popped out and made as large as the screen:
// the time until the simulator is asked for 原画.
Usage nineLadderTiles(int quality, int seconds, bool popOut)
{
    nlohmann::ordered_json sc = scenario(9, kBurstMs);
    sc["protocol"] = "current";
    for (auto& room : sc["rooms"]) {
        room["ladder"] = true;
        room["qualities"] = {10000, 400, 250, 80};
    }
    LiveSim sim(sc);
    RoomSettings settings(roomIds(9), 3, quality);
    for (int k = 0; k < 9; ++k)
        settings.overlayShown(k, false);
    ProgramRun run(sim, settings.record());
    if (!sim.started() || !run.start() || !run.waitForMainWindow()) {
        std::printf("  the program did not start\n");
        return {};
    }
    const QRect window = run.waitForGrid();
    QThread::sleep(unsigned(seconds));
    const Usage usage = usageOf(run.pid());
    int playing = 0;
    for (int k = 0; k < 9; ++k)
        playing += PictureCheck::showsPattern(run.screen().grab(
                       RoomSettings::tileArea(window, 3, k).adjusted(window.width() / 12, 8, -8, -60)))
            ? 1
            : 0;
    QMap<QString, int> asked;
    for (const auto& entry : sim.requests(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"))) {
        const QString query = QString::fromStdString(entry.value("query", std::string()));
        asked[query.section(QStringLiteral("qn="), 1).section(QLatin1Char('&'), 0, 0)] += 1;
    }
    QStringList counts;
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        counts << QStringLiteral("%1 at %2").arg(it.value()).arg(it.key());
    std::printf("  %s: %7.2f CPU s  %7.1f MiB peak, %d of 9 tiles show a picture; play info asked %s\n",
        quality == 10000 ? "原画" : "自动", usage.cpuSeconds, usage.peakMiB, playing, qPrintable(counts.join(", ")));
    if (popOut) {
        sim.clearLog();
        QElapsedTimer clock;
        clock.start();
        const QPoint center = RoomSettings::tileArea(window, 3, 0).center();
        QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(center.x()), QString::number(center.y()),
                QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        unsigned long floating = 0;
        QDeadlineTimer appeared(20000);
        while (!(floating = run.screen().findWindow(QStringLiteral("悬浮窗 1"))) && !appeared.hasExpired())
            QThread::msleep(20);
        if (floating)
            QProcess::execute(QStringLiteral("xdotool"),
                {QStringLiteral("windowsize"), QString::number(floating), QStringLiteral("1920"),
                    QStringLiteral("1080")});
        qint64 original = -1;
        QDeadlineTimer deadline(30000);
        while (original < 0 && !deadline.hasExpired()) {
            for (const auto& entry : sim.requests(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo"))) {
                if (QString::fromStdString(entry.value("query", std::string())).contains(QLatin1String("qn=10000")))
                    original = clock.elapsed();
            }
            QThread::msleep(50);
        }
        std::printf("  popped out and made as large as the screen: 原画 asked %s\n",
            original < 0 ? "not within 30 s" : qPrintable(QStringLiteral("after %1 ms (goal: 5000)").arg(original)));
    }
    run.closeAndWait();
    return usage;
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        std::printf("bench_tiles: needs an X display (DISPLAY)\n");
        return 0;
    }
    int seconds = 60;
    const QStringList arguments = application.arguments();
    const int at = arguments.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < arguments.size())
        seconds = qMax(5, arguments[at + 1].toInt());

    if (arguments.contains(QStringLiteral("--start-up-only"))) {
        startUpWithHangingRoomPages();
        return 0;
    }
    if (arguments.contains(QStringLiteral("--auto-only"))) {
        std::printf("nine tiles (3x3, 1920x1080 screen), rooms offering 1080p/720p/480p/360p, %d s each:\n", seconds);
        const Usage original = nineLadderTiles(10000, seconds, false);
        const Usage automatic = nineLadderTiles(service::Quality::automatic().toStored(), seconds, true);
        if (original.cpuSeconds > 0)
            std::printf("  ratio 自动/原画:  %7.2f CPU  %7.2f memory   (goal: at most 0.5 CPU)\n",
                automatic.cpuSeconds / original.cpuSeconds, automatic.peakMiB / original.peakMiB);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--today-only"))) {
        firstPicturesToday();
        return 0;
    }
    if (arguments.contains(QStringLiteral("--slow-link-only"))) {
        std::printf("first picture of one tile (the stream sends 1000 ms at once, then plays at its pace; goal: a "
                    "picture at every quality, one play URL request each):\n");
        for (int quality : {80, 250, 400, 10000}) {
            firstPicture(quality, 1000);
            std::fflush(stdout);
        }
        std::printf("nine tiles (3x3, quality 400) starting at once on a link of 1.5 x their bitrates:\n");
        nineTilesOnAThrottledLink();
        return 0;
    }

    std::printf("4 streams, 640x360 H.264 ~0.8 Mbit/s (quality 400), %d s each, one after the other:\n", seconds);
    QSize tileSize(640, 360);
    const Usage program = runProgram(4, 2, seconds, &tileSize);
    std::printf("  program, 4 tiles (%dx%d):   %7.2f CPU s  %7.1f MiB peak\n", tileSize.width(), tileSize.height(),
        program.cpuSeconds, program.peakMiB);
    std::fflush(stdout);
    const Usage baseline = runBaseline(4, seconds, tileSize);
    std::printf("  baseline, 4 bare libVLC:    %7.2f CPU s  %7.1f MiB peak\n", baseline.cpuSeconds, baseline.peakMiB);
    if (baseline.cpuSeconds > 0 && baseline.peakMiB > 0)
        std::printf("  ratio program/baseline:     %7.2f CPU    %7.2f memory   (goal: 1.1 CPU, 1.3 memory)\n",
            program.cpuSeconds / baseline.cpuSeconds, program.peakMiB / baseline.peakMiB);
    std::fflush(stdout);

    const Usage nine = runProgram(9, 3, seconds, nullptr);
    std::printf(
        "  program, 9 tiles (3x3):     %7.2f CPU s  %7.1f MiB peak (not compared)\n", nine.cpuSeconds, nine.peakMiB);
    std::fflush(stdout);

    for (int burstMs : {kBurstMs, 1000}) {
        std::printf("first picture of one tile (the stream sends %d ms at once, then plays at its pace%s):\n", burstMs,
            burstMs == 1000 ? "; goal: a picture at every quality, one play URL request each" : "");
        for (int quality : {80, 250, 400, 10000}) {
            firstPicture(quality, burstMs);
            std::fflush(stdout);
        }
    }

    std::printf("nine tiles (3x3, quality 400) starting at once on a link of 1.5 x their bitrates:\n");
    nineTilesOnAThrottledLink();
    std::fflush(stdout);

    std::printf("start-up:\n");
    startUpWithHangingRoomPages();
    std::fflush(stdout);

    firstPicturesToday();
    return 0;
}
