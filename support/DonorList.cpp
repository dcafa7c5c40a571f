/*
 * Reads the donor page into name and amount pairs and orders them for the support dialog's table.
 * readDonorPage pairs each amount line with the line above it through cellText. DonorEntry::value
 * reads the amount's leading number, and donorTableOrder uses it to bring the five largest to the
 * front.
 */
#include "support/DonorList.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

namespace support {

namespace {

constexpr int kLeaders = 5;

// The text after the first ">" of line up to the next "<" (or the line's end).
std::optional<QString> cellText(const QString& line)
{
    // For "<td>abc</td>" the text is "abc"; for "x>12 RMB", which has no "<", it is "12 RMB".
    const int open = line.indexOf(QLatin1Char('>'));
    if (open < 0)
        return std::nullopt;
    const int close = line.indexOf(QLatin1Char('<'), open + 1);
    return close < 0 ? line.mid(open + 1) : line.mid(open + 1, close - open - 1);
}

} // namespace

double DonorEntry::value() const
{
    const QString number = amount.section(QLatin1Char(' '), 0, 0);
    bool ok = false;
    // The C locale reads a dot as the decimal sign whatever the user's locale; inf or nan counts
    // as 0 too, so ordering compares only finite values.
    const double read = QLocale::c().toDouble(number, &ok);
    return ok && std::isfinite(read) ? read : 0.0;
}

std::optional<DonorEntries> readDonorPage(const QByteArray& page, QString* error)
{
    const QStringList lines = QString::fromUtf8(page).split(QLatin1Char('\n'));
    DonorEntries entries;
    // The loop starts at 1 so that every amount line has a line before it for the name; a match on
    // the first line is never looked at.
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).contains(QLatin1String("RMB<")))
            continue;
        const auto name = cellText(lines.at(i - 1));
        const auto amount = cellText(lines.at(i));
        if (!name || !amount) {
            if (error)
                *error = QStringLiteral("donor list: line %1 or the one before it holds no cell").arg(i + 1);
            return std::nullopt;
        }
        entries << DonorEntry {*name, *amount};
    }
    if (entries.isEmpty())
        entries << DonorEntry {QStringLiteral("名单列表获取失败"), QString()};
    return entries;
}

DonorEntries donorTableOrder(DonorEntries entries)
{
    if (entries.size() <= kLeaders)
        return entries;
    DonorEntries ordered;
    for (int taken = 0; taken < kLeaders; ++taken) {
        // Each pass scans for the largest value, and strict > keeps the earliest of equal values.
        // takeAt removes the chosen entry so the next pass finds the next largest. Values 3, 9, 9,
        // 1, 5, 7 come out as 9, 9, 7, 5, 3, 1.
        int largest = 0;
        for (int i = 1; i < entries.size(); ++i) {
            if (entries.at(i).value() > entries.at(largest).value())
                largest = i;
        }
        ordered << entries.takeAt(largest);
    }
    return ordered + entries;
}

} // namespace support
