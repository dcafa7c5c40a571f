#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <vector>

namespace cards {

// The rooms of the card strip, in insertion order, each with its pinned flag.
// The settings record holds one; the card panel holds its own while it runs and tells of
// each change with the whole map.
class RoomMap
{
public:
    struct Entry
    {
        QString roomId;
        bool pinned = false;
        friend bool operator==(const Entry& a, const Entry& b) { return a.roomId == b.roomId && a.pinned == b.pinned; }
    };

    bool contains(const QString& roomId) const;
    // Appends the room unless it is there already; returns whether it was added.
    bool insert(const QString& roomId, bool pinned = false);
    bool remove(const QString& roomId);
    bool setPinned(const QString& roomId, bool pinned);
    bool isPinned(const QString& roomId) const;

    QStringList roomIds() const;
    const std::vector<Entry>& entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    friend bool operator==(const RoomMap& a, const RoomMap& b) { return a.m_entries == b.m_entries; }

private:
    std::vector<Entry>::iterator find(const QString& roomId);
    std::vector<Entry>::const_iterator find(const QString& roomId) const;

    std::vector<Entry> m_entries;
};

} // namespace cards

Q_DECLARE_METATYPE(cards::RoomMap)
