#include "danmaku/CommentFilter.h"

#include <algorithm>

namespace danmaku {

namespace {

QStringList blankSeparated(const QString& line)
{
    return line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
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
        QRegularExpression pattern(source);
        if (!pattern.isValid()) {
            m_invalid << source;
            continue;
        }
        pattern.optimize();
        m_patterns.push_back(std::move(pattern));
    }
}

void CommentFilter::setCap(int perSecond)
{
    m_cap = std::max(0, perSecond);
}

bool CommentFilter::isBlocked(const QString& comment) const
{
    for (const QString& word : m_words)
        if (comment.contains(word, Qt::CaseInsensitive))
            return true;
    for (const QRegularExpression& pattern : m_patterns)
        if (pattern.match(comment).hasMatch())
            return true;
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
