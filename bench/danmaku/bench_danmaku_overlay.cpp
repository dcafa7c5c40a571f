// Nine overlays on one event loop with full panes, fed comments (a fifth of them translations),
// in three runs side by side: 100 comments a second each with no filter; a flood of 500 a
// second each with no filter; and the same flood with 20 blocked patterns, 4 blocked words and
// a cap of 20 shown a second. Reports for each the event loop's delay (how late a 10 ms precise
// timer fires: worst and 99th percentile), the processor time and the resident memory.
//
// bench_danmaku_overlay [seconds]   (each run; default 60; offscreen unless QT_QPA_PLATFORM is set)
#include "danmaku/OverlayController.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextSetting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString commentText(long n)
{
    if (n % 5 == 0)
        return QStringLiteral("【同传】这是第%1条同传，今天的配信也很开心").arg(n);
    if (n % 97 == 0)
        return QStringLiteral("加群 %1 领福利").arg(100000 + n);
    return QStringLiteral("弹幕%1 哈哈哈哈 草 8888").arg(n);
}

// Patterns of the kind users block: numbers to add, links, floods of one character.
const char* const kPatterns = "加[群Qq].{0,6}\\d{5,} (?i)v[x信]\\s*[:：]?\\s*\\w{5,} ^(.)\\1{9,}$ https?:// \\d{9,} "
                              "(?:哈){12,} (?i)free\\s*gift [a-z0-9]{12,}\\.(?:com|cn) 代[练打].{0,4}\\d 福利.{0,3}私 "
                              "(?:8){10,} 淘宝|拼多多 ^[!！?？]{5,}$ (?i)t\\.me/ 微信.{0,4}\\d (?i)discord\\.gg "
                              "[\\x{1F600}-\\x{1F64F}]{8,} (?:草){10,} 点击.{0,4}链接 ^\\s*$";
const char* const kWords = "广告 外挂 代充 刷屏";

struct Run
{
    const char* name;
    int perSecond; // comments each overlay gets
    bool filtered;
};

constexpr int kOverlays = 9;
constexpr int kTickMs = 10;

void measure(QApplication& app, const Run& run, int seconds)
{
    const int perTick = std::max(1, run.perSecond * kTickMs / 1000);
    danmaku::TextSetting base {true, 50, 3, 7, 0, "【 [ {"};
    if (run.filtered) {
        base.blockedPatterns = QString::fromUtf8(kPatterns);
        base.blockedWords = QString::fromUtf8(kWords);
        base.capPerSecond = 20;
    }
    std::vector<danmaku::TextSetting> settings(kOverlays, base);
    std::vector<std::unique_ptr<QWidget>> tiles;
    std::vector<danmaku::OverlayController*> controllers;
    for (int i = 0; i < kOverlays; ++i) {
        auto tile = std::make_unique<QWidget>();
        tile->setGeometry(QRect(QPoint(640 * (i % 3), 360 * (i / 3)), QSize(640, 360)));
        auto* controller = new danmaku::OverlayController(tile.get(), settings[i]);
        tile->show();
        controller->tileResized();
        controller->showDanmu();
        controllers.push_back(controller);
        tiles.push_back(std::move(tile));
    }

    // Fill both panes first, so the run measures the steady state: a fifth of the comments
    // are translations, so this passes the translation pane's limit too. Filled without the
    // filter (which would drop most of them), as panes that filled before it was set.
    long sent = 0;
    const long fill = 5 * danmaku::TextBrowser::kMaxComments * 5 / 4;
    // Rooms are not in step: each pane reaches its limit, and drops its oldest chunk, at
    // another moment.
    for (size_t i = 0; i < controllers.size(); ++i) {
        danmaku::OverlayController* controller = controllers[i];
        controller->setCommentCap(0);
        for (long n = 0; n < fill + long(i) * 97; ++n) {
            controller->playDanmu(commentText(n));
            // Panes show comments in batches; fill them in batches of a realistic size.
            if (n % 8 == 7)
                controller->overlay()->flushPending();
        }
        controller->overlay()->flushPending();
        controller->setCommentCap(base.capPerSecond);
    }
    app.processEvents();
    const long fullKiB = residentKiB();

    std::vector<double> delays;
    delays.reserve(size_t(seconds) * 1000 / kTickMs + 16);
    std::vector<long> rssSamples;
    const double processorAtStart = processorSeconds();
    QElapsedTimer clock;
    clock.start();
    qint64 expected = kTickMs;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        delays.push_back(std::max<qint64>(0, now - expected * 1000) / 1000.0);
        expected = now / 1000 + kTickMs;
        for (danmaku::OverlayController* controller : controllers)
            for (int k = 0; k < perTick; ++k)
                controller->playDanmu(commentText(++sent));
        if (delays.size() % (10000 / kTickMs) == 0)
            rssSamples.push_back(residentKiB());
        if (clock.elapsed() >= qint64(seconds) * 1000)
            app.quit();
    });
    feeder.start(kTickMs);
    app.exec();

    const double processorUsed = processorSeconds() - processorAtStart;
    std::vector<double> sorted = delays;
    std::sort(sorted.begin(), sorted.end());
    const double worst = sorted.empty() ? 0 : sorted.back();
    const double p99 = sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    const long endKiB = residentKiB();
    const long each = sent / kOverlays;
    std::printf("== %s\n", run.name);
    std::printf("%d overlays, %d s, %ld comments each (%.0f/s each), panes full before the run\n", kOverlays, seconds,
        each, double(each) / (clock.elapsed() / 1000.0));
    std::printf("event loop delay: worst %.1f ms, p99 %.1f ms, median %.2f ms (%zu ticks)\n", worst, p99,
        sorted.empty() ? 0 : sorted[sorted.size() / 2], sorted.size());
    std::printf("processor time: %.2f s in %.1f s, %.0f us per comment fed\n", processorUsed, clock.elapsed() / 1000.0,
        processorUsed * 1e6 / double(sent));
    std::printf("resident memory: %ld KiB with full panes, %ld KiB at the end (growth %ld KiB)\n", fullKiB, endKiB,
        endKiB - fullKiB);
    std::printf("every 10 s:");
    for (long kib : rssSamples)
        std::printf(" %ld", kib);
    std::printf(" KiB\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const Run runs[] = {
        {"100 comments/s each, no filter", 100, false},
        {"500 comments/s each, no filter", 500, false},
        {"500 comments/s each, 20 patterns, 4 words, cap 20/s", 500, true},
    };
    for (const Run& run : runs)
        measure(app, run, seconds);
    return 0;
}
