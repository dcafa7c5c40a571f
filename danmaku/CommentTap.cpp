/*
 * Counts the running connections of each room and signals only when a room's count leaves zero or
 * returns to it; deliver hands each comment on to every listener.
 */
#include "danmaku/CommentTap.h"

namespace danmaku {

CommentTap& CommentTap::ofRun()
{
    static CommentTap tap;
    return tap;
}

void CommentTap::open(const QString& roomId)
{
    // Post-increment: only the opener that finds the count at zero emits openChanged.
    if (m_connections[roomId]++ == 0)
        emit openChanged(roomId, true);
}

void CommentTap::close(const QString& roomId)
{
    const auto it = m_connections.find(roomId);
    if (it == m_connections.end())
        return;
    if (--*it > 0)
        return;
    m_connections.erase(it);
    emit openChanged(roomId, false);
}

bool CommentTap::isOpen(const QString& roomId) const
{
    return m_connections.contains(roomId);
}

void CommentTap::deliver(const QString& roomId, const Comment& comment)
{
    emit this->comment(roomId, comment);
}

} // namespace danmaku
