// Nine rooms, each sending 20 live translations a second, through their tiles' overlays
// into the open translation window, for a minute. Reports the event loop's delay (how late
// a 5 ms precise timer fires: 99th percentile and worst) and the resident memory, before
// the window's cap is reached and after.
//
// Before the run every overlay's translation pane is filled to its own limit, so that what
// grows after the window's cap is reached is the window's own doing.
//
// bench_translations [seconds] [--without-window]   (default 60; offscreen unless
// QT_QPA_PLATFORM is set). Without the window, the same overlays alone, for comparison.
#include "app/TranslationFeed.h"
#include "danmaku/OverlayController.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextSetting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Bytes the program holds on the heap: unlike the resident size, this does not count
// memory the allocator keeps after it was freed.
long heapInUseKiB()
{
    return long(mallinfo2().uordblks / 1024);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    const bool withWindow = !(argc > 2 && QByteArray(argv[2]) == "--without-window");
    constexpr int kRooms = 9;
    constexpr int kPerRoomIntervalMs = 50; // 20 translations a second per room
    constexpr int kProbeMs = 5;

    app::TranslationFeedSetting feedSetting;
    feedSetting.geometry = QRect(0, 0, 900, 600);
    app::TranslationFeed feed(feedSetting);
    QVector<app::TranslationFeed::Room> rooms;

    std::vector<danmaku::TextSetting> settings(kRooms, danmaku::TextSetting {true, 50, 3, 7, 0, "【 [ {"});
    std::vector<std::unique_ptr<QWidget>> tiles;
    std::vector<danmaku::OverlayController*> overlays;
    for (int i = 0; i < kRooms; ++i) {
        auto tile = std::make_unique<QWidget>();
        tile->setGeometry(QRect(QPoint(640 * (i % 3), 360 * (i / 3)), QSize(640, 360)));
        auto* overlay = new danmaku::OverlayController(tile.get(), settings[i]);
        tile->show();
        overlay->tileResized();
        overlay->showDanmu();
        const QString roomId = QString::number(1000001 + i);
        const QString name = QStringLiteral("主播%1").arg(i + 1);
        for (int n = 0; n < danmaku::TextBrowser::kMaxComments; ++n) {
            overlay->overlay()->appendTranslation(QStringLiteral("【同传】早先的第%1条").arg(n));
            if (n % 8 == 7)
                overlay->overlay()->flushPending();
        }
        overlay->overlay()->flushPending();
        rooms.append({i, roomId, name});
        overlays.push_back(overlay);
        tiles.push_back(std::move(tile));
    }
    feed.setRooms(rooms);
    if (withWindow)
        feed.show();
    app.processEvents();
    const long startKiB = residentKiB();

    QElapsedTimer clock;
    clock.start();
    long sent = 0;
    qint64 capReachedMs = -1;
    long capKiB = -1;
    long maxAfterCapKiB = 0;
    std::vector<long> samplesAfterCap; // every 10 s
    std::vector<long> heapAfterCap;
    qint64 nextSampleMs = 0;
    std::vector<double> delays;
    std::vector<std::unique_ptr<QTimer>> feeders;
    for (int i = 0; i < kRooms; ++i) {
        auto feeder = std::make_unique<QTimer>();
        feeder->setTimerType(Qt::PreciseTimer);
        danmaku::OverlayController* overlay = overlays[size_t(i)];
        const QString roomId = QString::number(1000001 + i);
        const QString name = QStringLiteral("主播%1").arg(i + 1);
        QObject::connect(feeder.get(), &QTimer::timeout, [&, overlay, i, roomId, name] {
            ++sent;
            const QString comment = QStringLiteral("【同传】第%1条：今天的配信也很开心，谢谢大家的礼物").arg(sent);
            // A tile hands what its overlay put into the translation pane to the merged window.
            if (overlay->playDanmu(comment) && withWindow)
                feed.addTranslation(i, roomId, name, comment);
        });
        // Rooms are not in step.
        QTimer::singleShot(
            i * kPerRoomIntervalMs / kRooms, feeder.get(), [t = feeder.get()] { t->start(kPerRoomIntervalMs); });
        feeders.push_back(std::move(feeder));
    }

    qint64 expected = kProbeMs;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 nowUs = clock.nsecsElapsed() / 1000;
        delays.push_back(std::max<qint64>(0, nowUs - expected * 1000) / 1000.0);
        expected = nowUs / 1000 + kProbeMs;
        if (capReachedMs < 0 && (withWindow ? feed.log().size() < sent : sent > danmaku::TranslationLog::kMaxLines)) {
            capReachedMs = clock.elapsed();
            capKiB = residentKiB();
        }
        if (capReachedMs >= 0 && delays.size() % 200 == 0)
            maxAfterCapKiB = std::max(maxAfterCapKiB, residentKiB());
        if (capReachedMs >= 0 && clock.elapsed() >= nextSampleMs) {
            samplesAfterCap.push_back(residentKiB());
            heapAfterCap.push_back(heapInUseKiB());
            nextSampleMs = clock.elapsed() + 10000;
        }
        if (clock.elapsed() >= qint64(seconds) * 1000)
            app.quit();
    });
    probe.start(kProbeMs);
    app.exec();

    feed.flushPending();
    const long endKiB = residentKiB();
    std::printf("translations%s: %d rooms x %d/s for %d s: %ld lines sent, %d kept, %d shown\n",
        withWindow ? "" : " (overlays only, no window)", kRooms, 1000 / kPerRoomIntervalMs, seconds, sent,
        feed.log().size(), int(feed.shownLines().size()));
    std::printf("event-loop delay: p50 %.2f ms, p99 %.2f ms, worst %.2f ms (%zu samples)\n", percentile(delays, 0.5),
        percentile(delays, 0.99), percentile(delays, 1.0), delays.size());
    if (capReachedMs >= 0)
        std::printf("memory: %ld KiB at start, %ld KiB when the cap was reached (%.1f s), at most %ld KiB after, "
                    "%ld KiB at the end\n",
            startKiB, capKiB, capReachedMs / 1000.0, maxAfterCapKiB, endKiB);
    if (!samplesAfterCap.empty()) {
        std::printf("memory after the cap, every 10 s (KiB):");
        for (long kib : samplesAfterCap)
            std::printf(" %ld", kib);
        std::printf("\nheap in use after the cap, every 10 s (KiB):");
        for (long kib : heapAfterCap)
            std::printf(" %ld", kib);
        std::printf("\n");
    }
    if (capReachedMs < 0)
        std::printf("memory: %ld KiB at start, %ld KiB at the end (cap not reached: run longer)\n", startKiB, endKiB);
    return 0;
}
