/*
 * Reads the two poll answers. readUidList turns an id answer into uids. readLiverRecords turns a
 * status answer into one record per polled room, in the caller's room order. Both go through
 * readData, and both fail as a whole on the first bad entry, setting error when it is given.
 */
#include "cards/LiverRecord.h"
#include "service/BoundedJson.h"

#include <climits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

namespace cards {

namespace {

using Json = nlohmann::ordered_json;

// Always returns false, so callers can write return fail(...); a null error is skipped.
bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The answer's data as an object. The service writes an empty data as [] at times.
bool readData(const QByteArray& answer, Json& data, QString* error)
{
    Json json = service::parseBoundedJson(answer);
    // A discarded result marks a parse that failed.
    if (json.is_discarded() || !json.is_object())
        return fail(error, QStringLiteral("answer is not a JSON object"));
    auto it = json.find("data");
    if (it == json.end())
        return fail(error, QStringLiteral("answer has no data"));
    // Only an empty array becomes {}; any other array fails below.
    if (it->is_array() && it->empty()) {
        data = Json::object();
        return true;
    }
    if (!it->is_object())
        return fail(error, QStringLiteral("data is not an object"));
    data = std::move(*it);
    return true;
}

// A whole number sent as a JSON number or as decimal text.
std::optional<qint64> wholeNumber(const Json& value)
{
    if (value.is_number_integer()) {
        // Unsigned values above INT64_MAX would wrap when read as qint64, so they count as
        // missing.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::nullopt;
        return value.get<qint64>();
    }
    if (value.is_string()) {
        bool ok = false;
        const QString text = QString::fromStdString(value.get<std::string>());
        const qint64 number = text.toLongLong(&ok);
        // toLongLong accepts a leading sign, so the first-character digit check is what refuses
        // "-5" and "+5".
        if (ok && !text.isEmpty() && text.at(0).isDigit())
            return number;
    }
    return std::nullopt;
}

std::optional<QString> text(const Json& entry, const char* key)
{
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

LiverRecord LiverRecord::shortRecord(qint64 roomId)
{
    LiverRecord record;
    record.roomId = QString::number(roomId);
    return record;
}

std::optional<QList<qint64>> readUidList(const QByteArray& answer, QString* error)
{
    Json data;
    if (!readData(answer, data, error))
        return std::nullopt;
    QList<qint64> uids;
    // ordered_json keeps the answer's order, which the returned uids follow.
    for (const auto& item : data.items()) {
        const Json& entry = item.value();
        std::optional<qint64> uid;
        if (entry.is_object() && entry.contains("uid"))
            uid = wholeNumber(entry["uid"]);
        if (!uid) {
            // A single entry without a uid fails the whole answer; no partial list is returned.
            fail(error, QStringLiteral("room %1 has no uid").arg(QString::fromStdString(item.key())));
            return std::nullopt;
        }
        uids << *uid;
    }
    return uids;
}

std::optional<LiverRecordList> readLiverRecords(const QList<qint64>& rooms, const QByteArray& answer, QString* error)
{
    Json data;
    if (!readData(answer, data, error))
        return std::nullopt;

    // Every entry is read once, in the answer's order; a room takes the first entry of its number.
    struct Entry
    {
        qint64 roomId;
        LiverRecord record;
    };
    std::vector<Entry> entries;
    entries.reserve(data.size());
    for (const auto& item : data.items()) {
        const Json& value = item.value();
        const QString key = QString::fromStdString(item.key());
        if (!value.is_object()) {
            fail(error, QStringLiteral("status of %1 is not an object").arg(key));
            return std::nullopt;
        }
        const std::optional<qint64> roomId = value.contains("room_id") ? wholeNumber(value["room_id"]) : std::nullopt;
        const std::optional<QString> uname = text(value, "uname");
        const std::optional<QString> face = text(value, "face");
        const std::optional<QString> keyframe = text(value, "keyframe");
        const auto status = value.find("live_status");
        // room_id, uname, face, keyframe and an integer live_status are required; title alone may
        // be missing.
        if (!roomId || !uname || !face || !keyframe || status == value.end() || !status->is_number_integer()) {
            fail(error, QStringLiteral("status of %1 lacks a field").arg(key));
            return std::nullopt;
        }
        LiverRecord record;
        record.listed = true;
        record.uid = key;
        record.uname = *uname;
        record.face = *face;
        record.keyframe = *keyframe;
        record.title = text(value, "title").value_or(QString());
        const qint64 liveStatus = status->get<qint64>();
        // A live_status outside the int range becomes -1 instead of being truncated.
        record.liveStatus = liveStatus < INT_MIN || liveStatus > INT_MAX ? -1 : int(liveStatus);
        entries.push_back({*roomId, record});
    }

    LiverRecordList records;
    // With an empty data, no room gets even a short record.
    if (entries.empty())
        return records;
    records.reserve(rooms.size());
    std::unordered_map<qint64, std::size_t> firstEntry; // emplace keeps the first entry of a number
    // Entries with room ids 5, 7 and 5 map 5 to 0 and 7 to 1; the second 5 is never used.
    for (std::size_t i = 0; i < entries.size(); ++i)
        firstEntry.emplace(entries[i].roomId, i);
    for (qint64 room : rooms) {
        auto it = firstEntry.find(room);
        if (it == firstEntry.end()) {
            // A polled room that the answer does not list gets the short record.
            records << LiverRecord::shortRecord(room);
            continue;
        }
        LiverRecord record = entries[it->second].record;
        // roomId is written from the polled number, so it matches the text that pollList produced.
        record.roomId = QString::number(room);
        records << record;
    }
    return records;
}

} // namespace cards
