/*
 * Builds the signed query for the web API. readWbiKeys takes two letter-and-digit keys from the
 * file names in the nav answer, and wbiMixinKey picks characters of their concatenation in the
 * table's order. wbiSortedQuery adds wts, then sorts, strips and encodes the items, and
 * wbiSignature hashes that text with the mixin key appended. wbiSignedQuery chains these steps;
 * every function is pure and shares no state.
 */
#include "service/Wbi.h"
#include "service/BoundedJson.h"

#include <QCryptographicHash>
#include <QUrl>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace service {

namespace {

// A key is a file name the service chose: only letters and digits are taken, so an answer
// cannot smuggle anything into a signed query.
bool isPlainKey(const QByteArray& key)
{
    if (key.isEmpty() || key.size() > 128)
        return false;
    return std::all_of(key.begin(), key.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

QByteArray keyOfAddress(const std::string& address)
{
    // Only the address's path counts, so query and fragment are dropped; the last segment is taken
    // and cut at its first dot. A path ending in "/abc.png" gives "abc", and a name without a dot
    // is kept whole.
    const QString path = QUrl(QString::fromStdString(address)).path();
    const QString file = path.section(QLatin1Char('/'), -1);
    return file.section(QLatin1Char('.'), 0, 0).toLatin1();
}

} // namespace

const std::array<int, 64>& wbiMixinTable()
{
    static const std::array<int, 64> table {46, 47, 18, 2, 53, 8, 23, 32, 15, 50, 10, 31, 58, 3, 45, 35, 27, 43, 5, 49,
        33, 9, 42, 19, 29, 28, 14, 39, 12, 38, 41, 13, 37, 48, 7, 16, 24, 55, 40, 61, 26, 17, 0, 1, 60, 51, 30, 4, 22,
        25, 54, 21, 56, 59, 6, 63, 57, 62, 11, 36, 20, 34, 44, 52};
    return table;
}

QByteArray wbiMixinKey(const WbiKeys& keys)
{
    const QByteArray raw = keys.imgKey + keys.subKey;
    QByteArray mixin;
    // The loop stops at 32 characters. A position at or past the end of raw is skipped, so short
    // keys give a shorter mixin key instead of reading out of range.
    for (const int index : wbiMixinTable()) {
        if (mixin.size() == 32)
            break;
        if (index < raw.size())
            mixin += raw.at(index);
    }
    return mixin;
}

QByteArray wbiSortedQuery(QueryItems items, qint64 wts)
{
    items.append({QStringLiteral("wts"), QString::number(wts)});
    // stable_sort keeps items with the same key in their given order, so duplicate keys still give
    // one fixed text; wts is sorted among the items like any other.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray query;
    for (const auto& [key, value] : items) {
        QString cleaned;
        // Only values lose the characters !'()*; keys are encoded as given.
        for (const QChar c : value) {
            if (!QStringLiteral("!'()*").contains(c))
                cleaned += c;
        }
        if (!query.isEmpty())
            query += '&';
        // toPercentEncoding leaves only A-Z a-z 0-9 - . _ ~ and writes upper-case hex.
        query += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(cleaned);
    }
    return query;
}

QByteArray wbiSignature(const QByteArray& sortedQuery, const QByteArray& mixinKey)
{
    // toHex writes the 16-byte digest as 32 lower-case hex characters.
    return QCryptographicHash::hash(sortedQuery + mixinKey, QCryptographicHash::Md5).toHex();
}

QByteArray wbiSignedQuery(const QueryItems& items, const WbiKeys& keys, qint64 wts)
{
    const QByteArray sorted = wbiSortedQuery(items, wts);
    // The signature covers exactly the text that is sent, so the sorted query must not change
    // after it is hashed.
    return sorted + "&w_rid=" + wbiSignature(sorted, wbiMixinKey(keys));
}

std::optional<WbiKeys> readWbiKeys(const QByteArray& navAnswer)
{
    using Json = nlohmann::ordered_json;
    // Each level is checked for its kind before use, so a missing or wrongly typed member gives
    // nothing instead of an exception.
    const Json json = parseBoundedJson(navAnswer);
    if (!json.is_object())
        return std::nullopt;
    const auto data = json.find("data");
    if (data == json.end() || !data->is_object())
        return std::nullopt;
    const auto img = data->find("wbi_img");
    if (img == data->end() || !img->is_object())
        return std::nullopt;
    const auto imgUrl = img->find("img_url");
    const auto subUrl = img->find("sub_url");
    if (imgUrl == img->end() || subUrl == img->end() || !imgUrl->is_string() || !subUrl->is_string())
        return std::nullopt;
    WbiKeys keys {keyOfAddress(imgUrl->get<std::string>()), keyOfAddress(subUrl->get<std::string>())};
    // Keys are checked after they are cut from the addresses, so an empty path or a name with
    // other characters gives nothing.
    if (!isPlainKey(keys.imgKey) || !isPlainKey(keys.subKey))
        return std::nullopt;
    return keys;
}

} // namespace service
