#pragma once

#include <QRect>
#include <QStringList>
#include <nlohmann/json.hpp>

// A settings record for an end-to-end run: rooms on grid positions in a square layout of
// side × side tiles, every tile at one quality, sound off (there is no sound card here).
class RoomSettings
{
public:
    // players: room id text per grid position, "0" for none (up to side × side).
    RoomSettings(const QStringList& players, int side, int quality);

    // Shows or hides a grid tile's comment overlay (the first field of its danmu entry).
    RoomSettings& overlayShown(int position, bool shown);

    nlohmann::ordered_json record() const { return m_record; }

    // The area of grid position k within the main window's area, for a side × side layout.
    static QRect tileArea(const QRect& window, int side, int position);

    // Entry k of a saved `player` list as room id text: the file holds the number 0 for an
    // empty position and room ids as text.
    static QString roomAt(const nlohmann::ordered_json& player, size_t k);

private:
    nlohmann::ordered_json m_record;
};
