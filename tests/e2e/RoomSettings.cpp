/*
 * Builds a settings record by starting from the program's fresh record and overwriting the room,
 * player, layout, quality, muted and hardware decoding fields. The static helpers map a grid
 * position to its area on screen and read entries back from a saved player list.
 */
#include "RoomSettings.h"

#include "app/SettingsRecord.h"

RoomSettings::RoomSettings(const QStringList& players, int side, int quality)
    : m_record(app::SettingsRecord::fresh().toJson())
{
    nlohmann::ordered_json rooms = nlohmann::ordered_json::object();
    nlohmann::ordered_json player = nlohmann::ordered_json::array();
    // Every one of the kGridSize positions gets an entry, with "0" past the given players. Each
    // other room also becomes a key in roomid set to false, and a room given twice collapses into
    // one key.
    for (int k = 0; k < app::kGridSize; ++k) {
        const QString room = k < players.size() ? players[k] : QStringLiteral("0");
        player.push_back(room.toStdString());
        if (room != QLatin1String("0"))
            rooms[room.toStdString()] = false;
    }
    nlohmann::ordered_json layout = nlohmann::ordered_json::array();
    for (int k = 0; k < side * side; ++k)
        layout.push_back({k / side, k % side, 1, 1});
    m_record["roomid"] = rooms;
    m_record["player"] = player;
    m_record["layout"] = layout;
    m_record["quality"] = nlohmann::ordered_json::array();
    m_record["muted"] = nlohmann::ordered_json::array();
    for (int k = 0; k < app::kGridSize; ++k) {
        m_record["quality"].push_back(quality);
        m_record["muted"].push_back(2);
    }
    m_record["hardwareDecode"] = false;
}

RoomSettings& RoomSettings::overlayShown(int position, bool shown)
{
    // operator[] on a non-const json creates the danmu array and any missing entries as nulls
    // before setting the first field.
    m_record["danmu"][size_t(position)][0] = shown;
    return *this;
}

QRect RoomSettings::tileArea(const QRect& window, int side, int position)
{
    const int row = position / side;
    const int column = position % side;
    // Each edge is the window width times a column index, divided by side, so neighbouring tiles
    // meet without gaps. For a width of 1001 and side 2, column 0 spans 0 to 499 and column 1
    // spans 500 to 1000.
    const int left = window.x() + window.width() * column / side;
    const int top = window.y() + window.height() * row / side;
    const int right = window.x() + window.width() * (column + 1) / side;
    const int bottom = window.y() + window.height() * (row + 1) / side;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QString RoomSettings::roomAt(const nlohmann::ordered_json& player, size_t k)
{
    if (!player.is_array() || k >= player.size())
        return QString();
    const auto& entry = player[k];
    if (entry.is_number_integer())
        return QString::number(entry.get<long long>());
    return entry.is_string() ? QString::fromStdString(entry.get<std::string>()) : QString();
}
