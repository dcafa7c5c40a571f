// The card strip with 500 rooms: how long the GUI thread spends on one poll's records (an
// ordinary poll, a poll where a room changed, the first poll and every sixth poll, which
// re-order the strip), how long the poller's own thread spends reading the status answer, and
// how much memory the panel with its cards takes. The goal for the GUI thread is under 16 ms,
// one frame, so the interface never stutters at a poll.
#include "cards/CollectLiverInfo.h"
#include "cards/CoverLabel.h"
#include "cards/LiverPanel.h"
#include "cards/RoomMap.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

constexpr int kRooms = 500;
constexpr int kRepeats = 30;

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Times
{
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    void print(const char* what)
    {
        std::sort(ms.begin(), ms.end());
        std::printf(
            "%-44s median %7.2f ms   max %7.2f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
    }
};

double timed(cards::LiverPanel& panel, const cards::LiverRecordList& records)
{
    QElapsedTimer clock;
    clock.start();
    panel.refreshRoomPanel(records);
    const double ms = clock.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents(); // the layout and paint work the handling queued
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    nlohmann::ordered_json scenario;
    scenario["rooms"] = nlohmann::ordered_json::array();
    for (int i = 0; i < kRooms; ++i) {
        scenario["rooms"].push_back({{"roomId", 3000000 + i}, {"uid", 500000 + i},
            {"uname", "主播" + std::to_string(i)}, {"title", "t"}, {"liveStatus", i % 3 == 0 ? 1 : 0}});
    }
    LiveSim sim(scenario);
    if (!sim.started()) {
        std::fprintf(stderr, "bench_cards: the simulator did not start: %s\n", qPrintable(sim.startError()));
        return 1;
    }
    sim.useEndpoints();
    // The cards' pictures are not what is measured: every picture request fails at once.
    sim.control("fault", R"({"path": "/images/face", "status": 404})");

    cards::RoomMap map;
    for (int i = 0; i < kRooms; ++i)
        map.insert(QString::number(3000000 + i), i % 10 == 0);

    const long before = rssKiB();
    QScrollArea strip;
    strip.resize(1600, 110);
    auto* panel = new cards::LiverPanel(map);
    strip.setWidget(panel);
    strip.show();
    QCoreApplication::processEvents();
    const long built = rssKiB();

    // Take the poller's records from the real answers, then hand them in by hand.
    QObject::disconnect(panel->collectLiverInfo, nullptr, panel, nullptr);
    cards::LiverRecordList records;
    QEventLoop waiting;
    QObject::connect(panel->collectLiverInfo, &cards::CollectLiverInfo::liverInfo, &waiting,
        [&](const cards::LiverRecordList& list) {
            records = list;
            waiting.quit();
        });
    QTimer::singleShot(30000, &waiting, &QEventLoop::quit);
    waiting.exec();
    if (records.isEmpty()) {
        std::fprintf(stderr, "bench_cards: no records from the poller\n");
        return 1;
    }

    // The poller's thread: reading a 500-room status answer into records.
    QList<qint64> rooms = panel->pollList();
    QList<qint64> uids;
    for (int i = 0; i < kRooms; ++i)
        uids << 500000 + i;
    const service::HttpResult status = service::httpPost(service::statusInfoByUidsUrl(), service::uidsBody(uids));
    Times parse;
    for (int i = 0; i < kRepeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        const auto read = cards::readLiverRecords(rooms, status.body);
        parse.add(clock.nsecsElapsed() / 1e6);
        if (!read || read->size() != kRooms)
            return 1;
    }

    Times first, ordinary, changed, sixth;
    first.add(timed(*panel, records)); // first sight of every room: re-order
    const long shown = rssKiB();
    cards::LiverRecordList flipped = records;
    for (int i = 0; i < kRepeats; ++i) {
        // Lists 2..5 of each six are ordinary, the 6th re-orders; every other round one room changes.
        while ((panel->refreshCount + 1) % 6 != 0)
            ordinary.add(timed(*panel, records));
        sixth.add(timed(*panel, records));
        flipped[7].liveStatus = flipped[7].liveStatus == 1 ? 0 : 1;
        changed.add(timed(*panel, flipped));
        flipped[7].liveStatus = records[7].liveStatus;
        changed.add(timed(*panel, flipped));
    }

    std::printf("GUI thread, one poll of %d rooms:\n", kRooms);
    first.print("  first poll (every room first seen)");
    ordinary.print("  ordinary poll (no change)");
    changed.print("  poll with one room changed (re-order)");
    sixth.print("  every sixth poll (re-order)");
    std::printf("poller thread:\n");
    parse.print("  reading the status answer");
    std::printf("memory (resident): panel with %d cards %ld KiB, after the first poll %ld KiB more\n", kRooms,
        built - before, shown - built);
    return 0;
}
