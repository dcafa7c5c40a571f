#pragma once

#include "danmaku/Comment.h"

#include <QHash>
#include <QObject>
#include <QString>

namespace danmaku {

// Where the tiles' danmaku connections offer their comments to the rest of the run, so that
// a recording of a room a tile shows takes them from there instead of joining the room a
// second time. A tile opens the tap for its room while its connection runs and closes it when
// the connection stops; two tiles showing one room open it twice. GUI thread only.
class CommentTap : public QObject
{
    Q_OBJECT

public:
    static CommentTap& ofRun();

    void open(const QString& roomId);
    void close(const QString& roomId);
    // Whether a tile's connection hands on the room's comments now.
    bool isOpen(const QString& roomId) const;
    void deliver(const QString& roomId, const danmaku::Comment& comment);

signals:
    void comment(const QString& roomId, const danmaku::Comment& comment);
    // The room's tap opened (its first connection began) or closed (its last one stopped).
    void openChanged(const QString& roomId, bool open);

private:
    QHash<QString, int> m_connections;
};

} // namespace danmaku
