// Nine overlays on one event loop, each fed 100 comments a second (a fifth of them
// translations) with full panes. Reports the event loop's delay (how late a 10 ms precise
// timer fires: worst and 99th percentile) and the resident memory over the run.
//
// bench_danmaku_overlay [seconds]   (default 60; offscreen unless QT_QPA_PLATFORM is set)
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
    return QStringLiteral("弹幕%1 哈哈哈哈 草 8888").arg(n);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    constexpr int kOverlays = 9;
    constexpr int kTickMs = 10; // one comment per overlay per tick: 100 per second each

    std::vector<danmaku::TextSetting> settings(kOverlays, danmaku::TextSetting {true, 50, 3, 7, 0, "【 [ {"});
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
    // are translations, so this passes the translation pane's limit too.
    long sent = 0;
    const long fill = 5 * danmaku::TextBrowser::kMaxComments * 5 / 4;
    // Rooms are not in step: each pane reaches its limit, and drops its oldest chunk, at
    // another moment.
    for (size_t i = 0; i < controllers.size(); ++i) {
        danmaku::OverlayController* controller = controllers[i];
        for (long n = 0; n < fill + long(i) * 97; ++n) {
            controller->playDanmu(commentText(n));
            // Panes show comments in batches; fill them in batches of a realistic size.
            if (n % 8 == 7)
                controller->overlay()->flushPending();
        }
        controller->overlay()->flushPending();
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
    std::printf("%d overlays, %d s, %ld comments each (%.0f/s each), panes full before the run\n", kOverlays, seconds,
        each, double(each) / (clock.elapsed() / 1000.0));
    std::printf("event loop delay: worst %.1f ms, p99 %.1f ms, median %.2f ms (%zu ticks)\n", worst, p99,
        sorted.empty() ? 0 : sorted[sorted.size() / 2], sorted.size());
    std::printf("processor time: %.2f s in %.1f s, %.0f us per comment shown\n", processorUsed,
        clock.elapsed() / 1000.0, processorUsed * 1e6 / double(sent));
    std::printf("resident memory: %ld KiB with full panes, %ld KiB at the end (growth %ld KiB)\n", fullKiB, endKiB,
        endKiB - fullKiB);
    std::printf("every 10 s:");
    for (long kib : rssSamples)
        std::printf(" %ld", kib);
    std::printf(" KiB\n");
    return 0;
}
