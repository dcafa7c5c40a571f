#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

namespace danmaku {

// What one overlay keeps off the screen: comments holding a blocked word (any case) or
// matching a blocked pattern (a regular expression, as written), and the comments beyond a
// number shown per second. Words and patterns are given as the settings window's lines hold
// them, separated by blanks; patterns are compiled once, when given. GUI thread.
//
// Patterns run on the GUI thread for every comment, and they may come from a preset someone
// else wrote, so each is bounded: at most kMaxPatterns of them, each at most
// kMaxPatternLength characters, looking at no more than the first kMaxSubjectLength
// characters of a comment, with a fixed budget of work per match that the pattern itself
// cannot raise (a pattern opening with a verb such as "(*LIMIT_MATCH=" is refused). Patterns
// refused or that do not compile are left out and listed by invalidPatterns().
//
// A comment that a pattern cannot decide within its budget is blocked: whoever wrote the
// pattern meant to keep comments of that shape off, and the pattern is listed by
// exhaustedPatterns() so that the settings window can say it needs rewriting.
class CommentFilter
{
public:
    static constexpr int kMaxPatterns = 32;
    static constexpr int kMaxPatternLength = 256;
    static constexpr int kMaxSubjectLength = 256;
    // PCRE2's match limit for one match: running out of it takes well under a millisecond,
    // while the patterns users write (links, numbers, floods of one character) stay far below
    // it even on a comment of kMaxSubjectLength characters.
    static constexpr int kMatchBudget = 20000;

    void setBlockedWords(const QString& words);
    // Replaces the patterns given before; forgets which of them ran out of budget.
    void setBlockedPatterns(const QString& patterns);
    // At most perSecond comments shown in any second; 0: no cap.
    void setCap(int perSecond);

    QStringList invalidPatterns() const { return m_invalid; }
    // The patterns (as written) that ran out of their budget on a comment since they were given,
    // in the order they were given.
    QStringList exhaustedPatterns() const;

    // Whether the comment holds a blocked word or matches a blocked pattern (or exhausts one).
    bool isBlocked(const QString& comment);

    // The cap: whether the comments shown in the second running at nowMs (a monotonic clock)
    // reached it. A second begins with the first comment looked at after the last one ended.
    bool capReached(qint64 nowMs);
    // One more comment was shown in the running second.
    void countShown() { ++m_shownThisSecond; }

private:
    struct Pattern
    {
        QString source; // as the user wrote it
        QRegularExpression expression; // with the budget in front
        bool exhausted = false;
    };

    QStringList m_words;
    QVector<Pattern> m_patterns;
    QStringList m_invalid;
    int m_cap = 0;
    qint64 m_secondStartMs = 0;
    int m_shownThisSecond = 0;
    bool m_secondRunning = false;
};

} // namespace danmaku
