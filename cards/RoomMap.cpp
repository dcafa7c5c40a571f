/*
 * Keeps the rooms in a vector searched linearly, so insertion order is the order that roomIds and
 * entries give, and equality compares that order as well. Every change finds the room first and
 * reports through its result whether anything changed.
 */
#include "cards/RoomMap.h"

#include <algorithm>

namespace cards {

std::vector<RoomMap::Entry>::iterator RoomMap::find(const QString& roomId)
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.roomId == roomId; });
}

std::vector<RoomMap::Entry>::const_iterator RoomMap::find(const QString& roomId) const
{
    return std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.roomId == roomId; });
}

bool RoomMap::contains(const QString& roomId) const
{
    return find(roomId) != m_entries.end();
}

bool RoomMap::insert(const QString& roomId, bool pinned)
{
    // A room is there at most once; inserting it again leaves its pinned flag as it was.
    if (contains(roomId))
        return false;
    m_entries.push_back({roomId, pinned});
    return true;
}

bool RoomMap::remove(const QString& roomId)
{
    auto it = find(roomId);
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    return true;
}

bool RoomMap::setPinned(const QString& roomId, bool pinned)
{
    auto it = find(roomId);
    if (it == m_entries.end())
        return false;
    it->pinned = pinned;
    return true;
}

bool RoomMap::isPinned(const QString& roomId) const
{
    auto it = find(roomId);
    // An unknown room counts as not pinned.
    return it != m_entries.end() && it->pinned;
}

QStringList RoomMap::roomIds() const
{
    QStringList ids;
    ids.reserve(size());
    for (const Entry& e : m_entries)
        ids << e.roomId;
    return ids;
}

} // namespace cards
