#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace support {

// One donor of the support dialog's list: the name and the amount as the page writes it.
struct DonorEntry
{
    QString name;
    QString amount;

    // The part of the amount before its first blank read as a decimal number; 0 when it is
    // not one.
    double value() const;

    friend bool operator==(const DonorEntry& a, const DonorEntry& b)
    {
        return a.name == b.name && a.amount == b.amount;
    }
};

using DonorEntries = QList<DonorEntry>;

// The donors of the donor list page, in page order: every line holding "RMB<" is an amount,
// the line before it the name, each the text after the line's first ">" up to the next "<".
// A page without such a line gives the single entry "名单列表获取失败" with an empty amount.
// Nothing (and the reason in error) when a line taking part has no ">".
std::optional<DonorEntries> readDonorPage(const QByteArray& page, QString* error = nullptr);

// The order of the donor table: with more than five donors the five largest amounts come
// first, largest first (the earlier of equal ones first), then the others in list order;
// five or fewer stay in list order.
DonorEntries donorTableOrder(DonorEntries entries);

} // namespace support

Q_DECLARE_METATYPE(support::DonorEntries)
