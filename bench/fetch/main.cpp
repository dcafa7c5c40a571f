// CPU cost of the stream fetcher per byte, next to curl writing the same stream to disk:
// one stream, then 18 streams at once (nine grid tiles and nine floating windows).
#include "player/GetMediaURL.h"
#include "service/Agents.h"
#include "support/LiveSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// User plus system time: RUSAGE_SELF covers this process with its fetcher threads, RUSAGE_CHILDREN
// the child processes already waited for.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One round's cost: processor seconds and wall seconds.
struct Figure
{
    double cpu = 0;
    double wall = 0;
};

// Fetchers are built before the first clock reading, so their construction is not counted; the
// round ends when every fetcher has finished.
Figure runFetchers(int count, const QString& cacheFolder)
{
    std::vector<std::unique_ptr<player::GetMediaURL>> fetchers;
    for (int i = 0; i < count; ++i)
        fetchers.push_back(std::make_unique<player::GetMediaURL>(i, cacheFolder));
    const double before = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count; ++i) {
        // Room 1000 + i is the i-th room of the scenario; 10000 is the same number that names
        // curl's stream path.
        fetchers[i]->setConfig(QString::number(1000 + i), 10000);
        fetchers[i]->startFetch();
    }
    for (auto& fetcher : fetchers)
        fetcher->wait();
    return {cpuSeconds(RUSAGE_SELF) - before, wall.elapsed() / 1000.0};
}

Figure runCurls(int count, const LiveSim& sim, const QString& folder)
{
    std::vector<std::unique_ptr<QProcess>> curls;
    // Children count only once waited for, so the reading after every waitForFinished holds all
    // this round's curls.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer wall;
    wall.start();
    for (int i = 0; i < count; ++i) {
        auto curl = std::make_unique<QProcess>();
        const QString url = sim.httpBase().toString() + QStringLiteral("/stream/%1/10000.flv").arg(1000 + i);
        // -s drops curl's progress output, -A sends the fetcher's own agent, -o writes the stream
        // to a file as the fetcher does.
        curl->start(QStringLiteral("curl"),
            {QStringLiteral("-s"), QStringLiteral("-A"), QString::fromLatin1(service::kStreamAgent),
                QStringLiteral("-o"), QStringLiteral("%1/curl_%2.flv").arg(folder).arg(i), url});
        curls.push_back(std::move(curl));
    }
    for (auto& curl : curls)
        curl->waitForFinished(-1);
    // Files are removed each round so the temporary folder does not grow over the rounds.
    for (int i = 0; i < count; ++i)
        QFile::remove(QStringLiteral("%1/curl_%2.flv").arg(folder).arg(i));
    return {cpuSeconds(RUSAGE_CHILDREN) - before, wall.elapsed() / 1000.0};
}

void report(const char* label, int count, qint64 bytesEach, const Figure& fetcher, const Figure& curl)
{
    // For 18 streams of 10 MB each: 18 × 10e6 / 100e6 = 1.8, so each processor figure is divided
    // by 1.8.
    const double hundredMegabytes = double(count) * double(bytesEach) / 100e6;
    const double fetcherPer = fetcher.cpu / hundredMegabytes;
    const double curlPer = curl.cpu / hundredMegabytes;
    std::printf("%s: %d x %.0f MB\n", label, count, bytesEach / 1e6);
    std::printf("  fetcher: %.3f CPU s per 100 MB (%.2f s CPU, %.2f s wall)\n", fetcherPer, fetcher.cpu, fetcher.wall);
    std::printf("  curl:    %.3f CPU s per 100 MB (%.2f s CPU, %.2f s wall)\n", curlPer, curl.cpu, curl.wall);
    // A curl figure of zero prints a ratio of 0 instead of dividing by zero.
    std::printf("  ratio fetcher / curl: %.2f (goal: at most 1.5)\n", curlPer > 0 ? fetcherPer / curlPer : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption singleOption(QStringLiteral("single-mb"), QStringLiteral("MB of the one stream"),
        QStringLiteral("mb"), QStringLiteral("100"));
    const QCommandLineOption eachOption(QStringLiteral("each-mb"), QStringLiteral("MB of each of the 18 streams"),
        QStringLiteral("mb"), QStringLiteral("10"));
    parser.addOptions({singleOption, eachOption});
    parser.process(app);
    // Decimal megabytes: the default 100 gives 100,000,000 bytes.
    const qint64 single = parser.value(singleOption).toLongLong() * 1000 * 1000;
    const qint64 each = parser.value(eachOption).toLongLong() * 1000 * 1000;

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    // Each scenario holds 18 live rooms whichever count is fetched; each stream ends after the
    // given number of bytes.
    const auto scenarioFor = [](qint64 bytes) {
        nlohmann::ordered_json rooms = nlohmann::ordered_json::array();
        for (int i = 0; i < 18; ++i) {
            rooms.push_back({{"roomId", 1000 + i}, {"uid", 100 + i}, {"liveStatus", 1},
                {"stream", {{"speed", 0}, {"endAfterBytes", bytes}}}});
        }
        return nlohmann::ordered_json {{"rooms", rooms}};
    };

    for (const auto& [count, bytes] : {std::pair {1, single}, std::pair {18, each}}) {
        // A fresh simulator for each case, since the stream length is set in its scenario.
        LiveSim sim(scenarioFor(bytes));
        if (!sim.started()) {
            std::fprintf(stderr, "bench_fetch: %s\n", qPrintable(sim.startError()));
            return 1;
        }
        sim.useEndpoints();
        // The least of three rounds each: the machine's other work only ever adds to a figure.
        Figure fetcher {1e9, 0};
        Figure curl {1e9, 0};
        // Fetcher and curl take turns within each round, so load that changes over time touches
        // both.
        for (int round = 0; round < 3; ++round) {
            const Figure f = runFetchers(count, folder.path());
            // Rounds are compared by processor time only; the wall time printed comes from the
            // same round.
            if (f.cpu < fetcher.cpu)
                fetcher = f;
            const Figure c = runCurls(count, sim, folder.path());
            if (c.cpu < curl.cpu)
                curl = c;
        }
        report(count == 1 ? "one stream" : "18 streams at once", count, bytes, fetcher, curl);
    }
    return 0;
}
