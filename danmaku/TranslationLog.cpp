/*
 * Keeps the merged translation feed. add first asks isRepeat whether the same room and text came
 * from another tile recently, then appends the line and trims the oldest in chunks. The
 * hidden-room list only filters what shownLines and shownText return; it never removes lines.
 */
#include "danmaku/TranslationLog.h"

namespace danmaku {

namespace {

// Line breaks of every kind become blanks; the two characters a text document reads as
// frame marks become the replacement character.
QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u == u'\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            continue; // CR LF is one break
        // This set is wider than the overlay pane's own one: vertical tab, form feed, NEL and the
        // line separator also become blanks.
        if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C || u == 0x85)
            line += QLatin1Char(' ');
        else if (u == 0xFDD0 || u == 0xFDD1)
            line += QChar(QChar::ReplacementCharacter);
        else
            line += text.at(i);
    }
    return line;
}

} // namespace

QString TranslationLine::display() const
{
    return QStringLiteral("%1  窗口%2  %3  %4")
        .arg(time.toString(QStringLiteral("hh:mm:ss")), QString::number(tileId + 1), oneLine(name), oneLine(text));
}

bool TranslationLog::isRepeat(const TranslationLine& line, qint64 nowMs)
{
    // Arrivals go in by time from a monotonic clock, so the expired ones are always at the front.
    while (!m_arrivals.empty() && nowMs - m_arrivals.front().at > kRepeatWindowMs) {
        const Arrival& old = m_arrivals.front();
        const auto seen = m_seen.constFind(old.key);
        // Only the latest arrival of a key decides when it is forgotten.
        if (seen != m_seen.constEnd() && seen->at == old.at)
            m_seen.erase(seen);
        m_arrivals.pop_front();
    }
    QString key = line.roomId;
    // A unit separator keeps the room and the text apart in the key, so "12" + "3a" does not
    // collide with "123" + "a".
    key += QChar(0x1F);
    key += line.text;
    const auto seen = m_seen.constFind(key);
    // The same tile sending the same text again is not a repeat; it refreshes the time. A repeat
    // from another tile returns before refreshing anything.
    if (seen != m_seen.constEnd() && seen->tileId != line.tileId)
        return true;
    m_seen.insert(key, Seen {line.tileId, nowMs});
    m_arrivals.push_back({std::move(key), nowMs});
    return false;
}

TranslationLog::Added TranslationLog::add(TranslationLine line, qint64 nowMs)
{
    Added added;
    if (isRepeat(line, nowMs))
        return added;
    added.kept = true;
    // Shown is decided before the trim, by whether the room is hidden at this moment.
    added.shown = !isRoomHidden(line.roomId);
    m_lines.push_back(std::move(line));
    // Going past 5000 drops 1000 at once, leaving 4000. droppedShown counts only the dropped lines
    // whose room is not hidden now.
    if (int(m_lines.size()) > kMaxLines) {
        for (int k = 0; k < kTrimLines; ++k) {
            if (!isRoomHidden(m_lines.front().roomId))
                ++added.droppedShown;
            m_lines.pop_front();
        }
    }
    return added;
}

void TranslationLog::clear()
{
    m_lines.clear();
}

void TranslationLog::setRoomHidden(const QString& roomId, bool hidden)
{
    if (hidden && !m_hidden.contains(roomId))
        m_hidden.append(roomId);
    else if (!hidden)
        m_hidden.removeAll(roomId);
}

void TranslationLog::setHiddenRooms(const QStringList& roomIds)
{
    // The list is rebuilt through setRoomHidden, so duplicate ids in roomIds are kept once.
    m_hidden.clear();
    for (const QString& roomId : roomIds)
        setRoomHidden(roomId, true);
}

QStringList TranslationLog::shownLines() const
{
    QStringList lines;
    for (const TranslationLine& line : m_lines)
        if (!isRoomHidden(line.roomId))
            lines.append(line.display());
    return lines;
}

QByteArray TranslationLog::shownText() const
{
    QByteArray text;
    for (const QString& line : shownLines()) {
        text += line.toUtf8();
        text += '\n';
    }
    return text;
}

} // namespace danmaku
