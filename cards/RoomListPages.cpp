/*
 * Reads the JSON answers behind the add-room lists (hot list, followings, followed rooms' status)
 * and the streamer-list page into rows, ids or file lines. Each reader goes all or nothing: the
 * first entry of the wrong shape gives an empty optional for the whole result, with the reason
 * written through error when one is given. The JSON readers share parse, dataList and roomRow; the
 * page reader splits the page into lines and takes each cell with markupCellText.
 */
#include "cards/RoomListPages.h"
#include "service/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace cards {

namespace {

using Json = nlohmann::ordered_json;

// Writes why into error only when the caller passed one, and gives the empty optional, so each
// failure path is a single return.
template <typename T> std::optional<T> failed(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

Json parse(const QByteArray& answer)
{
    return service::parseBoundedJson(answer);
}

// A JSON text as it is, a JSON integer as decimal text; nothing for anything else.
std::optional<QString> textOf(const Json& value)
{
    // A number with a fraction, a boolean, null, an array or an object gives nothing, so roomRow
    // refuses the entry.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    return std::nullopt;
}

// data.list of an answer: an empty array when the list is missing or null.
std::optional<Json> dataList(const QByteArray& answer, const char* what, QString* error)
{
    const Json json = parse(answer);
    if (!json.is_object())
        return failed<Json>(error, QStringLiteral("%1: the answer is not a JSON object").arg(what));
    const auto data = json.find("data");
    if (data == json.end() || !data->is_object())
        return failed<Json>(error, QStringLiteral("%1: the answer has no data").arg(what));
    const auto list = data->find("list");
    // A missing or null list counts as an empty page: {"data":{"list":null}} gives zero rows,
    // while a list of any other kind that is not an array is an error.
    if (list == data->end() || list->is_null())
        return Json::array();
    if (!list->is_array())
        return failed<Json>(error, QStringLiteral("%1: data.list is not a list").arg(what));
    return *list;
}

// [name, title, room] from the three keys of entry.
std::optional<RoomRow> roomRow(const Json& entry, const char* roomKey)
{
    if (!entry.is_object())
        return std::nullopt;
    RoomRow row;
    // The keys are read in this order, so a row is always [uname, title, room]; the first missing
    // or unusable key drops the whole entry.
    for (const char* key : {"uname", "title", roomKey}) {
        const auto it = entry.find(key);
        if (it == entry.end())
            return std::nullopt;
        const auto text = textOf(*it);
        if (!text)
            return std::nullopt;
        row << *text;
    }
    return row;
}

} // namespace

std::optional<RoomRows> readHotListPage(const QByteArray& answer, QString* error)
{
    const auto list = dataList(answer, "hot list", error);
    if (!list)
        return std::nullopt;
    RoomRows rows;
    for (const Json& entry : *list) {
        const auto row = roomRow(entry, "roomid");
        if (!row)
            return failed<RoomRows>(error, QStringLiteral("hot list: an entry lacks uname, title or roomid"));
        rows << *row;
    }
    return rows;
}

std::optional<QList<qint64>> readFollowingsPage(const QByteArray& answer, QString* error)
{
    const auto list = dataList(answer, "followings", error);
    if (!list)
        return std::nullopt;
    QList<qint64> mids;
    for (const Json& entry : *list) {
        // contains is checked before operator[] because the const operator[] of the JSON library
        // may only be used on keys that exist; a mid given as text, such as "42", fails the page.
        if (!entry.is_object() || !entry.contains("mid") || !entry["mid"].is_number_integer())
            return failed<QList<qint64>>(error, QStringLiteral("followings: an entry has no numeric mid"));
        mids << entry["mid"].get<qint64>();
    }
    return mids;
}

std::optional<RoomRows> readFollowedRooms(const QByteArray& answer, const QList<qint64>& followed, QString* error)
{
    const Json json = parse(answer);
    if (!json.is_object())
        return failed<RoomRows>(error, QStringLiteral("followed rooms: the answer is not a JSON object"));
    const auto data = json.find("data");
    if (data == json.end())
        return failed<RoomRows>(error, QStringLiteral("followed rooms: the answer has no data"));
    // The service answers an empty list instead of an empty object when nobody has a room.
    if (data->is_array() && data->empty())
        return RoomRows();
    if (!data->is_object())
        return failed<RoomRows>(error, QStringLiteral("followed rooms: data is not an object"));
    RoomRows rows;
    // Rows follow the order of followed, not the answer's key order; each id is looked up as a
    // decimal text key, so uid 42 finds data["42"]. An id with no entry is skipped, not an error.
    for (qint64 uid : followed) {
        const auto entry = data->find(std::to_string(uid));
        if (entry == data->end())
            continue;
        const auto row = roomRow(*entry, "room_id");
        if (!row)
            return failed<RoomRows>(error, QStringLiteral("followed rooms: the entry of %1 lacks a field").arg(uid));
        rows << *row;
    }
    return rows;
}

std::optional<QString> markupCellText(const QString& line)
{
    // For `<td id="LC1">Alice</td>` the first ">" ends the opening tag and the scan stops at "<",
    // giving "Alice"; a line with nothing after its ">" gives the rest of the line.
    const int open = line.indexOf(QLatin1Char('>'));
    if (open < 0)
        return std::nullopt;
    int end = open + 1;
    while (end < line.size() && line.at(end) != QLatin1Char('<') && line.at(end) != QLatin1Char('>'))
        ++end;
    // The length is zero when a tag mark follows at once, so "<td></td>" gives an empty cell
    // rather than nothing.
    return line.mid(open + 1, end - open - 1);
}

std::optional<QStringList> readStreamerListPage(const QByteArray& page, QString* error)
{
    const QStringList lines = QString::fromUtf8(page).split(QLatin1Char('\n'));
    QStringList fileLines;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).contains(QLatin1String("blob-num js-line-number")))
            continue;
        // A marker among the last three lines fails the page, because its three cells would run
        // past the end.
        if (i + 3 >= lines.size())
            return failed<QStringList>(
                error, QStringLiteral("streamer list: line %1 has no three cells after it").arg(i + 1));
        QStringList cells;
        for (int k = 1; k <= 3; ++k) {
            const auto cell = markupCellText(lines.at(i + k));
            if (!cell)
                return failed<QStringList>(
                    error, QStringLiteral("streamer list: line %1 holds no cell").arg(i + k + 1));
            cells << *cell;
        }
        // Each group becomes one line with its own newline, so the cells Alice, 123 and A give
        // "Alice,123,A\n".
        fileLines << QStringLiteral("%1,%2,%3\n").arg(cells.at(0), cells.at(1), cells.at(2));
    }
    return fileLines;
}

} // namespace cards
