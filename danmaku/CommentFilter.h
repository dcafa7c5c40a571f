#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

namespace danmaku {

// What one overlay keeps off the screen: comments holding a blocked word (any case) or
// matching a blocked pattern (a regular expression, as written), and the comments beyond a
// number shown per second. Words and patterns are given as the settings window's lines hold
// them, separated by blanks; patterns are compiled once, when given. A pattern that does not
// compile is left out and listed by invalidPatterns(). GUI thread.
class CommentFilter
{
public:
    void setBlockedWords(const QString& words);
    void setBlockedPatterns(const QString& patterns);
    // At most perSecond comments shown in any second; 0: no cap.
    void setCap(int perSecond);

    QStringList invalidPatterns() const { return m_invalid; }

    // Whether the comment holds a blocked word or matches a blocked pattern.
    bool isBlocked(const QString& comment) const;

    // The cap: whether the comments shown in the second running at nowMs (a monotonic clock)
    // reached it. A second begins with the first comment looked at after the last one ended.
    bool capReached(qint64 nowMs);
    // One more comment was shown in the running second.
    void countShown() { ++m_shownThisSecond; }

private:
    QStringList m_words;
    QVector<QRegularExpression> m_patterns;
    QStringList m_invalid;
    int m_cap = 0;
    qint64 m_secondStartMs = 0;
    int m_shownThisSecond = 0;
    bool m_secondRunning = false;
};

} // namespace danmaku
