#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <optional>

namespace service {

// The signature the web API asks of some requests (the "WBI" signature): two keys handed
// out by the nav answer are shuffled into a mixin key, and every signed query carries the
// time and an MD5 of the sorted query with that key appended. Pure functions, any thread.

struct WbiKeys
{
    QByteArray imgKey;
    QByteArray subKey;
    bool isValid() const { return !imgKey.isEmpty() && !subKey.isEmpty(); }
};

using QueryItems = QList<QPair<QString, QString>>;

// The order in which the characters of img_key + sub_key are picked for the mixin key.
const std::array<int, 64>& wbiMixinTable();

// The first 32 characters of imgKey + subKey picked in the table's order (fewer when the
// keys are short; a position past their end is skipped).
QByteArray wbiMixinKey(const WbiKeys& keys);

// The items with wts added, sorted by key, the characters !'()* removed from the values,
// percent-encoded (upper-case hex, a blank as %20) and joined with "&": the text that is
// hashed and then sent.
QByteArray wbiSortedQuery(QueryItems items, qint64 wts);

// MD5 (lower-case hex) of the sorted query followed by the mixin key.
QByteArray wbiSignature(const QByteArray& sortedQuery, const QByteArray& mixinKey);

// The query to send: the sorted query and "&w_rid=<signature>".
QByteArray wbiSignedQuery(const QueryItems& items, const WbiKeys& keys, qint64 wts);

// The keys of a nav answer: the file names, without extension, of data.wbi_img.img_url and
// data.wbi_img.sub_url. Nothing when the answer does not hold both as plain names.
std::optional<WbiKeys> readWbiKeys(const QByteArray& navAnswer);

} // namespace service
