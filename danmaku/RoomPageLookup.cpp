/*
 * Resolves a room id through its room page under one time budget shared by every lookup of the
 * run. resolve checks what is left of the budget, fetches the page with a deadline, charges the
 * time it took and hands the body to roomIdFromPage, which takes the value after "roomid": on the
 * last line that holds it. A spent budget or a failed request returns the id it was given.
 */
#include "danmaku/RoomPageLookup.h"

#include "service/Agents.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Report.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVector>
#include <cstdio>

namespace danmaku {

// Starts full; only resolve spends it and only resetBudget refills it.
std::atomic<int> RoomPageLookup::budgetMs {RoomPageLookup::kBudgetMs};

QString RoomPageLookup::roomIdFromPage(const QString& page, const QString& fallback)
{
    static const QString key = QStringLiteral("\"roomid\":");
    QString roomId = fallback;
    const QVector<QStringRef> lines = page.splitRef(QLatin1Char('\n'));
    for (const QStringRef& line : lines) {
        const int at = line.indexOf(key);
        if (at < 0)
            continue;
        const int start = at + key.size();
        const int comma = line.indexOf(QLatin1Char(','), start);
        // Example: the line {"roomid":12345,"uid":7} gives "12345"; a later matching line
        // overwrites it. Nothing is trimmed, so "roomid": 5 gives " 5".
        roomId = (comma < 0 ? line.mid(start) : line.mid(start, comma - start)).toString();
    }
    return roomId;
}

QString RoomPageLookup::resolve(const QString& roomId)
{
    const int allowed = budgetMs.load();
    // Read once, so the deadline and the request's time-out both use the same remainder.
    if (allowed < kMinimumMs) {
        service::report(service::Severity::Handled,
            QStringLiteral("danmaku: room page lookup for %1 skipped, start-up time budget spent").arg(roomId));
        return roomId;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    // The request's own time-out covers a host that never answers; the flag also cuts off
    // one that keeps trickling a byte now and then.
    std::atomic<bool> keepGoing {true};
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&keepGoing] { keepGoing = false; });
    deadline.start(allowed);
    const service::HttpResult result
        = service::httpGetWhile(service::roomPageUrl(roomId), keepGoing, service::kRoomPageAgent, allowed);
    // Charges the time spent, capped at allowed: with 800 ms left, a 300 ms answer leaves 500, and
    // a lookup cut off after 900 ms charges 800.
    budgetMs.fetch_sub(int(std::min<qint64>(elapsed.elapsed(), allowed)));

    if (!result.ok) {
        service::report(service::Severity::Handled,
            QStringLiteral("danmaku: room page lookup for %1: %2").arg(roomId, result.error));
        return roomId;
    }
    return roomIdFromPage(QString::fromUtf8(result.body), roomId);
}

void RoomPageLookup::resetBudget(int ms)
{
    budgetMs = ms;
}

} // namespace danmaku
