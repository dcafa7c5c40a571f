#include "danmaku/CommentFilter.h"

#include <algorithm>

namespace danmaku {

namespace {

QStringList blankSeparated(const QString& line)
{
    return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// PCRE2 reads verbs such as (*LIMIT_MATCH=n), (*NO_JIT) or (*UTF) only at the very start of a
// pattern, and the last limit given wins: a user's own would replace the budget we put in front.
bool opensWithVerb(const QString& source)
{
    return source.size() > 2 && source.startsWith(QLatin1String("(*"))
        && (source.at(2).isUpper() || source.at(2) == QLatin1Char('_'));
}

// The budget in front of every user pattern. The depth and heap limits bound the memory of
// PCRE2's interpreter when the pattern is not compiled to machine code (the JIT bounds its own
// stack); the match limit bounds the work either way.
QString budgeted(const QString& source)
{
    return QStringLiteral("(*LIMIT_MATCH=%1)(*LIMIT_DEPTH=%2)(*LIMIT_HEAP=%3)")
               .arg(CommentFilter::kMatchBudget)
               .arg(CommentFilter::kMatchBudget)
               .arg(4096) // KiB
        + source;
}

} // namespace

void CommentFilter::setBlockedWords(const QString& words)
{
    m_words = blankSeparated(words);
}

void CommentFilter::setBlockedPatterns(const QString& patterns)
{
    m_patterns.clear();
    m_invalid.clear();
    for (const QString& source : blankSeparated(patterns)) {
        if (m_patterns.size() == kMaxPatterns || source.size() > kMaxPatternLength || opensWithVerb(source)) {
            m_invalid << source;
            continue;
        }
        QRegularExpression expression(budgeted(source));
        if (!expression.isValid()) {
            m_invalid << source;
            continue;
        }
        expression.optimize();
        m_patterns.push_back({source, std::move(expression)});
    }
}

void CommentFilter::setCap(int perSecond)
{
    m_cap = std::max(0, perSecond);
}

QStringList CommentFilter::exhaustedPatterns() const
{
    QStringList exhausted;
    for (const Pattern& pattern : m_patterns)
        if (pattern.exhausted)
            exhausted << pattern.source;
    return exhausted;
}

bool CommentFilter::isBlocked(const QString& comment)
{
    for (const QString& word : m_words)
        if (comment.contains(word, Qt::CaseInsensitive))
            return true;
    const QStringRef subject = comment.leftRef(kMaxSubjectLength);
    for (Pattern& pattern : m_patterns) {
        const QRegularExpressionMatch match = pattern.expression.match(subject);
        if (match.hasMatch())
            return true;
        // The expression is valid, so an invalid match is PCRE2 giving up: out of budget.
        if (!match.isValid()) {
            pattern.exhausted = true;
            return true;
        }
    }
    return false;
}

bool CommentFilter::capReached(qint64 nowMs)
{
    if (m_cap == 0)
        return false;
    if (!m_secondRunning || nowMs - m_secondStartMs >= 1000) {
        m_secondRunning = true;
        m_secondStartMs = nowMs;
        m_shownThisSecond = 0;
    }
    return m_shownThisSecond >= m_cap;
}

} // namespace danmaku
