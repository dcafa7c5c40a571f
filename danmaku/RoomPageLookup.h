#pragma once

#include <QString>
#include <atomic>

namespace danmaku {

// Short room numbers are aliases; the room page tells the real room id. A danmaku client
// looks its room up off the connections' thread as it starts, and many start at once when the program
// does. The lookups share one time budget for the whole run: each may use only what is left
// of it, and once it is spent no further lookup is made. So a room page host that accepts
// connections and never answers holds up the rooms' comments by the budget once, not once
// per room. A lookup cut short leaves the room id as it was.
class RoomPageLookup
{
public:
    static constexpr int kBudgetMs = 800;
    static constexpr int kMinimumMs = 100; // below this a lookup is not worth starting

    // The room id of the page's last line that holds "roomid":, or roomId itself.
    static QString resolve(const QString& roomId);

    // The line rule alone: the text between the first "roomid": of a line and the next
    // comma (or the line's end), taken unchanged; the last such line wins.
    static QString roomIdFromPage(const QString& page, const QString& fallback);

    // For tests: gives the budget back.
    static void resetBudget(int ms = kBudgetMs);

private:
    static std::atomic<int> budgetMs;
};

} // namespace danmaku
