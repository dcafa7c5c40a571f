#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>
#include <deque>

namespace danmaku {

// One live translation as the merged feed lists it.
struct TranslationLine
{
    QTime time; // local time of arrival
    int tileId = 0; // 0-8 grid tiles, 9-17 floating windows
    QString roomId;
    QString name; // the streamer's name
    QString text; // the comment as the viewer sent it

    // "hh:mm:ss  窗口N  name  text" on one line; N is the tile's own number, as its top
    // label shows it. Line breaks inside the name or the text become blanks, so that a
    // line of the feed is always one line of text.
    QString display() const;
};

// The lines of the merged translation feed, oldest first, and which rooms' lines are
// hidden. No widgets: the feed window shows what this keeps.
//
// At most kMaxLines are kept; passing that drops the oldest kTrimLines at once, as the
// overlay's panes do, so that a long session costs neither unbounded memory nor a
// relayout of the whole view for every new line.
//
// A room shown by two tiles at once (the same room dropped twice, or a tile and the
// floating window it was popped out into, whose danmaku client keeps running while it is
// paused) routes every translation twice. The feed lists each once: the same text in the
// same room arriving from another tile within kRepeatWindowMs is left out.
class TranslationLog
{
public:
    static constexpr int kMaxLines = 5000;
    static constexpr int kTrimLines = 1000;
    static constexpr qint64 kRepeatWindowMs = 30000;

    struct Added
    {
        bool kept = false; // false: a repeat from another tile
        bool shown = false; // kept and its room is not hidden
        int droppedShown = 0; // shown lines that went at the front to keep the cap
    };

    // nowMs: a monotonic clock in milliseconds (for telling repeats).
    Added add(TranslationLine line, qint64 nowMs);
    void clear();

    void setRoomHidden(const QString& roomId, bool hidden);
    bool isRoomHidden(const QString& roomId) const { return m_hidden.contains(roomId); }
    QStringList hiddenRooms() const { return m_hidden; }
    void setHiddenRooms(const QStringList& roomIds);

    int size() const { return int(m_lines.size()); }
    // The display texts of the lines whose room is not hidden, oldest first.
    QStringList shownLines() const;
    // What "保存" writes: the shown lines in UTF-8, each ended by a line feed.
    QByteArray shownText() const;

private:
    struct Arrival
    {
        QString key;
        qint64 at;
    };
    struct Seen
    {
        int tileId;
        qint64 at;
    };

    bool isRepeat(const TranslationLine& line, qint64 nowMs);

    std::deque<TranslationLine> m_lines;
    QStringList m_hidden;
    std::deque<Arrival> m_arrivals; // oldest first, for forgetting what is past the window
    QHash<QString, Seen> m_seen; // room and text -> last tile and time it came from
};

} // namespace danmaku
