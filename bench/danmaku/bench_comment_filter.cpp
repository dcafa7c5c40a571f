// One overlay's comment filter in a flood meant for a bad pattern: the 20 patterns users block
// (links, numbers, floods of one character) plus two that backtrack without end on comments of
// their own shape, fed a third near misses of (a|aa)+$, a third long numbers ending in a letter
// (blocked by \d{9,} before ^(\d+)+$ sees them) and a third ordinary comments. Reports the
// longest and the 99th-percentile time one comment takes to filter, and how many were blocked.
//
// bench_comment_filter [comments]   (default 20000)
#include "danmaku/CommentFilter.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* const kPatterns = "加[群Qq].{0,6}\\d{5,} (?i)v[x信]\\s*[:：]?\\s*\\w{5,} ^(.)\\1{9,}$ https?:// \\d{9,} "
                              "(?:哈){12,} (?i)free\\s*gift [a-z0-9]{12,}\\.(?:com|cn) 代[练打].{0,4}\\d 福利.{0,3}私 "
                              "(?:8){10,} 淘宝|拼多多 ^[!！?？]{5,}$ (?i)t\\.me/ 微信.{0,4}\\d (?i)discord\\.gg "
                              "[\\x{1F600}-\\x{1F64F}]{8,} (?:草){10,} 点击.{0,4}链接 ^\\s*$ "
                              "(a|aa)+$ ^(\\d+)+$";

QString commentText(long n)
{
    const int length = 30 + int(n % 12);
    switch (n % 3) {
    case 0:
        return QString(length, QLatin1Char('a')) + QLatin1Char('b'); // near miss of (a|aa)+$
    case 1:
        return QString(length, QLatin1Char('1')) + QLatin1Char('x'); // near miss of ^(\d+)+$
    default:
        return QStringLiteral("弹幕%1 哈哈哈哈 草 8888").arg(n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long comments = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20000;
    danmaku::CommentFilter filter;
    filter.setBlockedPatterns(QString::fromUtf8(kPatterns));
    std::vector<double> micros;
    micros.reserve(size_t(comments));
    long blocked = 0;
    QElapsedTimer clock;
    for (long n = 0; n < comments; ++n) {
        const QString text = commentText(n);
        clock.start();
        blocked += filter.isBlocked(text) ? 1 : 0;
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%ld comments, 22 patterns (2 backtracking without end), %ld blocked\n", comments, blocked);
    std::printf("time to filter one comment: longest %.0f us, p99 %.0f us, median %.1f us\n", sorted.back(),
        sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))], sorted[sorted.size() / 2]);
    std::fflush(stdout);
    return 0;
}
