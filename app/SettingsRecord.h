#pragma once

#include "app/LayoutEntry.h"
#include "app/TranslationFeedSetting.h"
#include "cards/RoomMap.h"
#include "danmaku/TextSetting.h"
#include "service/RoomId.h"

#include <QString>
#include <QStringList>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace app {

constexpr int kGridSize = 9;
// The rows and columns a layout may use: every cell and span lies inside this square.
constexpr int kLayoutGridSide = 9;

// The settings record: everything the program remembers between runs. It lives on the
// interface thread, inside the settings store, which alone changes it; the saver writes a
// copy taken there.
//
// The record remembers the key order of the file it came from and carries keys it does
// not know, so that writing it back changes nothing it did not mean to change.
//
// Each key is one row of keys(): its default, whether a file must hold it, how an older
// form of its value is brought up to date, and how it is read, written and copied. The
// fresh record and the bringing up to date of a file are made from those rows, so a new
// key is one new row.
class SettingsRecord
{
public:
    using Json = nlohmann::ordered_json;

    // The values come from a file or from the defaults of keys(); a record built any other
    // way has none worth keeping.
    cards::RoomMap roomid;
    std::vector<LayoutEntry> layout;
    std::array<service::RoomId, kGridSize> player;
    std::array<int, kGridSize> quality {};
    std::array<int, kGridSize> audioChannel {};
    std::array<int, kGridSize> muted {};
    std::array<int, kGridSize> volume {};
    std::array<danmaku::TextSetting, kGridSize> danmu;
    int globalVolume = 0;
    bool control = false;
    bool hardwareDecode = false;
    TranslationFeedSetting translationFeed;
    // The rooms whose going live is told on the desktop, as the cards name them.
    QStringList liveReminders;

    // The record used when no settings file is usable.
    static SettingsRecord fresh();

    // Brings an older form up to date and reads it. Returns nothing when the value is
    // not a non-empty object or a key holds a value of a shape the program cannot use.
    static std::optional<SettingsRecord> fromJson(Json value);

    // The record in its key order, ready to be written.
    Json toJson() const;

    // Copies every setting of other into this record. The room map is left alone: rooms
    // are merged by the card panel, which owns the cards.
    void assignKeepingRooms(const SettingsRecord& other);

    // Position k shows no room: stored as the number 0, the way the file has always held it.
    void clearRoom(int position);

    // `translator` is carried along and written back; nothing else reads it.
    void setTranslator(int position, bool on);

private:
    enum class Presence {
        Required, // in a fresh record; a file without it is not used
        Defaulted, // in a fresh record; a file without it gets the default
        AddedToFiles, // not in a fresh record; a file without it gets the default
    };
    struct Key
    {
        const char* name;
        Presence presence;
        // The value of a fresh record, and the one appended to a file that lacks the key.
        Json byDefault;
        // Brings an older form of a value read from a file up to date, in place; may be null.
        void (*upgrade)(Json& value, const Json& byDefault);
        // Null for a key the record carries and writes back as it stands without reading it.
        bool (*read)(const Json& value, SettingsRecord& record);
        Json (*write)(const SettingsRecord& record);
        void (*copy)(SettingsRecord& record, const SettingsRecord& other);
    };
    static const std::vector<Key>& keys();
    static const Key* findKey(const std::string& name);
    // Reads a key's value into its member, or keeps it as it stands; false: a shape the
    // program cannot use.
    bool take(const std::string& name, const Json& value);

    friend void bringUpToDate(Json& value);

    // How a position of `player` without a room is written: as it was read, so that a file
    // read and written back is the same; "0" unless read otherwise, the number 0 once cleared.
    enum class NoRoomForm { Zero, Number, Empty };
    std::array<NoRoomForm, kGridSize> m_noRoomForm {};
    std::vector<std::string> m_keyOrder;
    Json m_otherKeys = Json::object();
};

// Brings a record read from a file up to date, in place: fills `player` to nine entries,
// turns an old `roomid` list into a map, widens old boolean `danmu` entries and appends the
// keys later versions introduced, with their defaults, in the order of the key table. A
// `translationFeed` entry of another shape gets the default one where it stands. Does
// nothing to a value that is not an object.
void bringUpToDate(SettingsRecord::Json& value);

} // namespace app
