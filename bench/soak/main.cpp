// The long run: the program with nine tiles (3 × 3, 640 × 360 each) playing nine streams, each
// room sending 50 comments a second, the card panel polling the rooms' status every 20 s, for
// 30 minutes. Every minute: the program's resident memory, threads and open file descriptors,
// and the 99th percentile of its event-loop delay over that minute, measured from outside with
// the window manager's ping. Prints the table and the figures against their goals, and draws
// them into a PNG file. The share of a core the GUI thread used each minute tells its own work
// from a machine too busy to run it at once.
//   bench_soak [--minutes N] [--plot FILE] [--quality auto|CODE]   (defaults: 30, soak.png beside the
//   benchmark, 自动)
#include "EventLoopProbe.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "SoakPlot.h"
#include "TileView.h"
#include "X11Screen.h"
#include "service/Quality.h"
#include "support/LiveSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSide = 3;
constexpr int kTiles = kSide * kSide;
constexpr int kFirstMinutesLeftOut = 5; // start-up and the caches filling
const QSize kTileSize(640, 360);

struct ProcessFigures
{
    double residentMiB = 0;
    int threads = 0;
    int descriptors = 0;
    double guiCpuSeconds = 0; // of the main (GUI) thread, since it started
    double processCpuSeconds = 0; // of the whole program, since it started
};

double cpuSecondsOf(const QString& statPath)
{
    QFile stat(statPath);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 12)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

ProcessFigures figuresOf(qint64 pid)
{
    ProcessFigures figures;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                figures.residentMiB = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            else if (line.startsWith("Threads:"))
                figures.threads = line.mid(8).trimmed().toInt();
        }
    }
    figures.guiCpuSeconds = cpuSecondsOf(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    figures.processCpuSeconds = cpuSecondsOf(QStringLiteral("/proc/%1/stat").arg(pid));
    figures.descriptors
        = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
    return figures;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[at];
}

nlohmann::ordered_json scenario()
{
    nlohmann::ordered_json rooms = nlohmann::ordered_json::array();
    for (int k = 0; k < kTiles; ++k) {
        // One tick every 40 ms, every other tick a batch of three: 50 comments a second, some of
        // them live translations.
        rooms.push_back({{"roomId", 1000001 + k}, {"uid", 70001 + k}, {"uname", "streamer"}, {"title", "soak"},
            {"liveStatus", 1}, {"stream", {{"speed", 1}, {"burstMs", 6000}}},
            // 1080p, 720p, 480p and 360p of one picture, as rooms offer them.
            {"ladder", true}, {"qualities", {10000, 400, 250, 80}},
            {"comments",
                {{"intervalMs", 40}, {"batchSize", 3}, {"repeat", true},
                    {"texts",
                        {"hello", "草", "【translation of the streamer】", "8888888",
                            "a longer comment that crosses the tile"}},
                    {"users", {{80001, "viewer"}, {80002, "another"}}}}}});
    }
    return {{"rooms", rooms}};
}

QStringList roomIds()
{
    QStringList rooms;
    for (int k = 0; k < kTiles; ++k)
        rooms << QString::number(1000001 + k);
    return rooms;
}

// Makes the main window as large as a grid of tiles of the given size needs, when the screen
// has room for it; returns the tile size got.
QSize sizeTiles(ProgramRun& run)
{
    const unsigned long window = run.mainWindow();
    const QRect grid = run.waitForGrid();
    const QRect outer = run.screen().geometry(window);
    if (grid.isEmpty())
        return {};
    const QSize wanted(outer.width() - grid.width() + kSide * kTileSize.width(),
        outer.height() - grid.height() + kSide * kTileSize.height());
    QProcess::execute(QStringLiteral("xdotool"),
        {QStringLiteral("windowsize"), QString::number(window), QString::number(wanted.width()),
            QString::number(wanted.height())});
    QThread::sleep(2);
    const QRect resized = run.waitForGrid();
    return QSize(resized.width() / kSide, resized.height() / kSide);
}

// The largest part of the tile that its comment overlay leaves free.
QRect clearOfOverlay(const X11Screen& screen, const QRect& tile)
{
    const QRect inside = TileView::inner(tile);
    const QRect overlay = TileView::overlayOver(screen, tile);
    if (overlay.isNull())
        return inside;
    const QRect parts[] = {QRect(QPoint(inside.left(), inside.top()), QPoint(overlay.left() - 1, inside.bottom())),
        QRect(QPoint(overlay.right() + 1, inside.top()), inside.bottomRight()),
        QRect(inside.topLeft(), QPoint(inside.right(), overlay.top() - 1)),
        QRect(QPoint(inside.left(), overlay.bottom() + 1), inside.bottomRight())};
    QRect best;
    for (const QRect& part : parts)
        if (part.isValid() && part.width() * part.height() > best.width() * best.height())
            best = part;
    return best;
}

int tilesShowingPictures(ProgramRun& run)
{
    const QRect grid = run.waitForGrid();
    int playing = 0;
    for (int k = 0; k < kTiles; ++k) {
        const QRect area = clearOfOverlay(run.screen(), RoomSettings::tileArea(grid, kSide, k));
        playing += area.width() >= 16 && area.height() >= 16 && TileView::seesMovingPattern(run.screen(), area, 5000);
    }
    return playing;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        std::printf("bench_soak: needs an X display (DISPLAY)\n");
        return 0;
    }
    const QStringList arguments = application.arguments();
    int minutes = 30;
    if (const int at = arguments.indexOf(QStringLiteral("--minutes")); at >= 0 && at + 1 < arguments.size())
        minutes = qMax(1, arguments[at + 1].toInt());
    QString plotPath = QCoreApplication::applicationDirPath() + QStringLiteral("/soak.png");
    if (const int at = arguments.indexOf(QStringLiteral("--plot")); at >= 0 && at + 1 < arguments.size())
        plotPath = arguments[at + 1];

    // The tiles' quality: "自动" unless a code is given.
    int quality = service::Quality::automatic().toStored();
    if (const int at = arguments.indexOf(QStringLiteral("--quality")); at >= 0 && at + 1 < arguments.size())
        quality = arguments[at + 1] == QLatin1String("auto") ? service::Quality::automatic().toStored()
                                                             : arguments[at + 1].toInt();

    LiveSim sim(scenario());
    ProgramRun run(sim, RoomSettings(roomIds(), kSide, quality).record());
    if (!sim.started() || !run.start() || !run.waitForMainWindow()) {
        std::printf("  the program did not start\n");
        return 1;
    }
    const QSize tile = sizeTiles(run);
    std::printf("9 tiles (%dx%d each, quality %s), 50 comments/s per room, status poll every 20 s, %d min:\n",
        tile.width(), tile.height(),
        quality == service::Quality::automatic().toStored() ? "自动" : qPrintable(QString::number(quality)), minutes);
    std::printf(
        "  minute   RSS MiB  threads  fds  GUI thread CPU  loop delay p50 / p99 / max ms  (pings)  X server p50 / "
        "p99 ms\n");
    std::fflush(stdout);

    EventLoopProbe probe(run.mainWindow());
    if (!probe.isOpen()) {
        std::printf("  cannot open the X display\n");
        return 1;
    }
    QVector<SoakSample> samples;
    std::vector<double> laterDelays; // after the first minute
    std::vector<double> laterServerDelays;
    QElapsedTimer clock;
    clock.start();
    double lastGuiCpu = 0;
    double laterGuiCpuFrom = -1; // the GUI thread's CPU seconds at the end of the first minute
    double laterProcessCpuFrom = -1;
    double laterGuiCpuTo = 0;
    double laterProcessCpuTo = 0;
    int laterMinutes = 0;
    for (int minute = 0; minute <= minutes && run.running(); ++minute) {
        std::vector<double> delays;
        std::vector<double> serverDelays;
        if (minute > 0) {
            const qint64 until = qint64(minute) * 60000;
            while (clock.elapsed() < until && run.running()) {
                probe.run(int(qMin<qint64>(200, until - clock.elapsed())), 100);
                QCoreApplication::processEvents();
            }
            delays = probe.takeDelays();
            serverDelays = probe.takeServerDelays();
            if (minute > 1) {
                laterDelays.insert(laterDelays.end(), delays.begin(), delays.end());
                laterServerDelays.insert(laterServerDelays.end(), serverDelays.begin(), serverDelays.end());
            }
        }
        const ProcessFigures now = figuresOf(run.pid());
        if (minute == 1) {
            laterGuiCpuFrom = now.guiCpuSeconds;
            laterProcessCpuFrom = now.processCpuSeconds;
        } else if (minute > 1) {
            laterGuiCpuTo = now.guiCpuSeconds;
            laterProcessCpuTo = now.processCpuSeconds;
            laterMinutes = minute - 1;
        }
        const double guiShare = minute > 0 ? 100.0 * (now.guiCpuSeconds - lastGuiCpu) / 60.0 : 0.0;
        lastGuiCpu = now.guiCpuSeconds;
        SoakSample sample {double(minute), now.residentMiB, now.threads, now.descriptors, percentile(delays, 0.99)};
        samples << sample;
        std::printf("  %6d  %8.1f  %7d  %3d  %12.0f %%  %14.1f / %5.1f / %6.1f  (%zu)  %5.1f / %5.1f\n", minute,
            now.residentMiB, now.threads, now.descriptors, guiShare, percentile(delays, 0.5), sample.delayP99Ms,
            delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end()), delays.size(),
            percentile(serverDelays, 0.5), percentile(serverDelays, 0.99));
        std::fflush(stdout);
        if (minute == 1) {
            std::printf("  (%d of %d tiles show a picture after a minute)\n", tilesShowingPictures(run), kTiles);
            probe.forget(); // sent before the look at the tiles, answered while nobody listened
        }
    }
    // A ping still out at the end would be answered after the look at the tiles below.
    if (probe.outstandingMs() > 1000)
        std::printf("  a ping had waited %lld ms for its answer at the end of the run\n",
            static_cast<long long>(probe.outstandingMs()));
    if (!run.running()) {
        std::printf("  the program ended during the run (exit code %d)\n", run.exitCode());
        writeSoakPlot(samples, plotPath);
        return 1;
    }
    std::printf(
        "  (%d of %d tiles show a picture at the end; %d danmaku connections open; %zu play URL requests in "
        "all)\n",
        tilesShowingPictures(run), kTiles,
        [&] {
            int open = 0;
            for (const QString& room : roomIds())
                open += sim.connectionCount(room);
            return open;
        }(),
        sim.requests(QStringLiteral("/room/v1/Room/playUrl")).size());

    const int from = qMin(kFirstMinutesLeftOut, samples.size() - 1);
    const SoakSample& base = samples[from];
    const SoakSample& last = samples.last();
    int mostThreads = 0;
    int mostDescriptors = 0;
    for (int k = from; k < samples.size(); ++k) {
        mostThreads = qMax(mostThreads, samples[k].threads);
        mostDescriptors = qMax(mostDescriptors, samples[k].descriptors);
    }
    std::printf("  memory after minute %d: %.1f -> %.1f MiB, %+.1f %% (goal: under +5 %%)\n", from, base.residentMiB,
        last.residentMiB,
        base.residentMiB > 0 ? 100.0 * (last.residentMiB - base.residentMiB) / base.residentMiB : 0.0);
    std::printf("  threads after minute %d: %d, at most %d, at the end %d (goal: no growth)\n", from, base.threads,
        mostThreads, last.threads);
    std::printf("  descriptors after minute %d: %d, at most %d, at the end %d (goal: no growth)\n", from,
        base.descriptors, mostDescriptors, last.descriptors);
    std::printf("  event-loop delay after the first minute: p50 %.1f ms, p99 %.1f ms, max %.1f ms over %zu pings "
                "(goal: p99 under 50 ms)\n",
        percentile(laterDelays, 0.5), percentile(laterDelays, 0.99),
        laterDelays.empty() ? 0.0 : *std::max_element(laterDelays.begin(), laterDelays.end()), laterDelays.size());
    if (laterMinutes > 0)
        std::printf(
            "  meanwhile the GUI thread was busy %.1f %% of a core, the whole program %.0f %% (of 200 %% on two "
            "cores): the delay beyond the GUI thread's own work is the wait for a free core\n",
            100.0 * (laterGuiCpuTo - laterGuiCpuFrom) / (60.0 * laterMinutes),
            100.0 * (laterProcessCpuTo - laterProcessCpuFrom) / (60.0 * laterMinutes));
    std::printf("  the X server's own round trip meanwhile: p50 %.1f ms, p99 %.1f ms (part of every delay above)\n",
        percentile(laterServerDelays, 0.5), percentile(laterServerDelays, 0.99));
    std::printf(
        "  plot: %s%s\n", qPrintable(plotPath), writeSoakPlot(samples, plotPath) ? "" : " (could not be written)");
    run.closeAndWait();
    return 0;
}
