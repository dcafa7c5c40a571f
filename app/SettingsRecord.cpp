#include "app/SettingsRecord.h"

#include "service/Quality.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app {

namespace {

using Json = SettingsRecord::Json;

// The rooms a fresh record starts with; the first two are pinned.
const char* const kBuiltInRooms[] = {"21396545", "21320551", "22384516", "22603245", "21919321", "22625025", "22671795",
    "22333522", "21224291", "22347045", "21652717", "22389206", "21452505", "22911512", "21457197", "21672023",
    "22301377", "21692711", "23017343", "22195814", "21756924", "22637261"};

Json builtInRooms()
{
    Json rooms = Json::object();
    int index = 0;
    for (const char* roomId : kBuiltInRooms)
        rooms[roomId] = index++ < 2;
    return rooms;
}

// The same value for each of the nine positions.
Json nine(const Json& value)
{
    return Json(std::vector<Json>(kGridSize, value));
}

QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> roomIdOf(const Json& value)
{
    if (value.is_string())
        return text(value);
    if (value.is_number_unsigned())
        return QString::number(value.get<unsigned long long>());
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    return std::nullopt;
}

// A whole number in [low, high]. Read as 64 bits first, so that a huge number never
// wraps into the range on its way to an int.
std::optional<int> readIntIn(const Json& value, int low, int high)
{
    if (!value.is_number_integer())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (high < 0 || n > std::uint64_t(high) || std::int64_t(n) < low)
            return std::nullopt;
        return int(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < low || n > high)
        return std::nullopt;
    return int(n);
}

// Any int: a number past an int's range is damage, not a setting.
std::optional<int> readInt(const Json& value)
{
    return readIntIn(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

bool readIntArray(const Json& value, std::array<int, kGridSize>& out)
{
    if (!value.is_array() || value.size() != kGridSize)
        return false;
    for (int k = 0; k < kGridSize; ++k) {
        const auto n = readInt(value[k]);
        if (!n)
            return false;
        out[k] = *n;
    }
    return true;
}

Json intArray(const std::array<int, kGridSize>& values)
{
    Json out = Json::array();
    for (int v : values)
        out.push_back(v);
    return out;
}

// The six values of a `danmu` entry over base, whose comment filter stays as it is.
std::optional<danmaku::TextSetting> readTextSetting(const Json& value, const danmaku::TextSetting& base)
{
    if (!value.is_array() || value.size() != 6 || !value[0].is_boolean() || !value[5].is_string())
        return std::nullopt;
    std::optional<int> numbers[4];
    for (int k = 1; k <= 4; ++k)
        if (!(numbers[k - 1] = readInt(value[k])))
            return std::nullopt;
    danmaku::TextSetting s = base;
    s.shown = value[0].get<bool>();
    s.opacity = *numbers[0];
    s.widthIndex = *numbers[1];
    s.heightIndex = *numbers[2];
    s.paneMode = *numbers[3];
    s.filterWords = text(value[5]);
    return s;
}

Json textSettingJson(const danmaku::TextSetting& s)
{
    return Json::array({s.shown, s.opacity, s.widthIndex, s.heightIndex, s.paneMode, s.filterWords.toStdString()});
}

// {"words": "…", "patterns": "…", "cap": n}: one position's comment filter, the lines as
// the settings window holds them.
struct FilterEntry
{
    QString words;
    QString patterns;
    int cap = 0;
};

constexpr int kMaxCapPerSecond = 1000;

std::optional<FilterEntry> readFilterEntry(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto words = value.find("words");
    const auto patterns = value.find("patterns");
    const auto cap = value.find("cap");
    if (words == value.end() || !words->is_string() || patterns == value.end() || !patterns->is_string()
        || cap == value.end())
        return std::nullopt;
    const auto perSecond = readIntIn(*cap, 0, kMaxCapPerSecond);
    if (!perSecond)
        return std::nullopt;
    return FilterEntry {text(*words), text(*patterns), *perSecond};
}

Json filterEntryJson(const danmaku::TextSetting& s)
{
    return Json {{"words", s.blockedWords.toStdString()}, {"patterns", s.blockedPatterns.toStdString()},
        {"cap", s.capPerSecond}};
}

// Filters are only ever added to: a damaged entry (or list) costs that entry, not the file.
void repairFilters(Json& filters, const Json& byDefault)
{
    if (!filters.is_array() || filters.size() != kGridSize) {
        filters = byDefault;
        return;
    }
    for (int k = 0; k < kGridSize; ++k)
        if (!readFilterEntry(filters[k]))
            filters[k] = byDefault[k];
}

// Room ids, each once, as the cards name them: other values and repeats are left out.
void repairReminders(Json& rooms, const Json& byDefault)
{
    if (!rooms.is_array()) {
        rooms = byDefault;
        return;
    }
    Json kept = Json::array();
    for (const Json& room : rooms)
        if (room.is_string() && !room.get<std::string>().empty()
            && std::find(kept.begin(), kept.end(), room) == kept.end())
            kept.push_back(room);
    rooms = std::move(kept);
}

// Every layout a preset can give stays inside a 9 x 9 grid. A cell or span outside it can
// only come from a hand edit or a damaged disk, and the grid cannot place such a tile.
bool readLayout(const Json& value, std::vector<LayoutEntry>& out)
{
    if (!value.is_array() || value.empty() || value.size() > kGridSize)
        return false;
    out.clear();
    for (const Json& entry : value) {
        if (!entry.is_array() || entry.size() != 4)
            return false;
        const auto row = readIntIn(entry[0], 0, kLayoutGridSide - 1);
        const auto column = readIntIn(entry[1], 0, kLayoutGridSide - 1);
        const auto rowSpan = readIntIn(entry[2], 1, kLayoutGridSide);
        const auto columnSpan = readIntIn(entry[3], 1, kLayoutGridSide);
        if (!row || !column || !rowSpan || !columnSpan)
            return false;
        if (*row + *rowSpan > kLayoutGridSide || *column + *columnSpan > kLayoutGridSide)
            return false;
        out.push_back({*row, *column, *rowSpan, *columnSpan});
    }
    return true;
}

// {"geometry": [x, y, width, height], "hiddenRooms": [room id, ...]}
std::optional<TranslationFeedSetting> readTranslationFeed(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto geometry = value.find("geometry");
    const auto hidden = value.find("hiddenRooms");
    if (geometry == value.end() || !geometry->is_array() || geometry->size() != 4 || hidden == value.end()
        || !hidden->is_array())
        return std::nullopt;
    std::optional<int> numbers[4];
    for (int k = 0; k < 4; ++k)
        if (!(numbers[k] = readInt((*geometry)[k])))
            return std::nullopt;
    TranslationFeedSetting setting;
    setting.geometry = QRect(*numbers[0], *numbers[1], *numbers[2], *numbers[3]);
    for (const Json& roomId : *hidden) {
        const auto id = roomIdOf(roomId);
        if (!id)
            return std::nullopt;
        setting.hiddenRooms.append(*id);
    }
    return setting;
}

Json translationFeedJson(const TranslationFeedSetting& setting)
{
    Json hidden = Json::array();
    for (const QString& roomId : setting.hiddenRooms)
        hidden.push_back(roomId.toStdString());
    const QRect& g = setting.geometry;
    return Json {{"geometry", Json::array({g.x(), g.y(), g.width(), g.height()})}, {"hiddenRooms", std::move(hidden)}};
}

bool readRoomMap(const Json& value, cards::RoomMap& out)
{
    if (!value.is_object())
        return false;
    for (const auto& [roomId, pinned] : value.items()) {
        if (!pinned.is_boolean())
            return false;
        out.insert(QString::fromStdString(roomId), pinned.get<bool>());
    }
    return true;
}

// Files of the first versions held only whether each overlay was shown.
void widenOldOverlayEntries(Json& danmu, const Json&)
{
    if (!danmu.is_array())
        return;
    for (Json& entry : danmu)
        if (entry.is_boolean())
            entry = textSettingJson(danmaku::TextSetting::oldForm(entry.get<bool>()));
}

// The oldest files kept the rooms as a list, none of them pinned.
void roomListToMap(Json& rooms, const Json&)
{
    if (!rooms.is_array())
        return;
    Json map = Json::object();
    for (const Json& roomId : rooms)
        if (auto id = roomIdOf(roomId))
            map[id->toStdString()] = false;
    rooms = std::move(map);
}

// Older files held fewer positions; the ones they lack show no room.
void fillPlayers(Json& player, const Json&)
{
    if (!player.is_array())
        return;
    while (player.size() < kGridSize)
        player.push_back(0);
}

// Nothing else depends on this entry: one that cannot be read is replaced in its place
// rather than costing the user the whole settings file.
void repairTranslationFeed(Json& feed, const Json& byDefault)
{
    if (!readTranslationFeed(feed))
        feed = byDefault;
}

} // namespace

void bringUpToDate(Json& value)
{
    if (!value.is_object())
        return;
    using Presence = SettingsRecord::Presence;
    for (const SettingsRecord::Key& key : SettingsRecord::keys()) {
        const auto field = value.find(key.name);
        if (field == value.end()) {
            if (key.presence != Presence::Required)
                value[key.name] = key.byDefault;
        } else if (key.upgrade) {
            key.upgrade(*field, key.byDefault);
        }
    }
}

SettingsRecord SettingsRecord::fresh()
{
    SettingsRecord record;
    for (const Key& key : keys()) {
        if (key.presence == Presence::AddedToFiles)
            continue;
        record.m_keyOrder.push_back(key.name);
        [[maybe_unused]] const bool taken = record.take(key.name, key.byDefault);
        Q_ASSERT(taken);
    }
    return record;
}

// One row per key, in the order a fresh record holds them and a file lacking several gets
// them appended: the default, whether a file must hold the key, how an older form of its
// value is brought up to date, how the value is read into the record (false: a shape the
// program cannot use), written back, and copied from another record on an import. A key
// that has no row is carried along as it stands.
const std::vector<SettingsRecord::Key>& SettingsRecord::keys()
{
    static const std::vector<Key> table = {
        {"roomid", Presence::Required, builtInRooms(), roomListToMap,
            [](const Json& v, SettingsRecord& r) { return readRoomMap(v, r.roomid); },
            [](const SettingsRecord& r) {
                Json map = Json::object();
                for (const auto& entry : r.roomid.entries())
                    map[entry.roomId.toStdString()] = entry.pinned;
                return map;
            },
            // Rooms are merged by the card panel, which owns the cards.
            [](SettingsRecord&, const SettingsRecord&) {}},
        {"layout", Presence::Required, Json::parse("[[0, 0, 1, 1], [0, 1, 1, 1], [1, 0, 1, 1], [1, 1, 1, 1]]"), nullptr,
            [](const Json& v, SettingsRecord& r) { return readLayout(v, r.layout); },
            [](const SettingsRecord& r) {
                Json entries = Json::array();
                for (const LayoutEntry& e : r.layout)
                    entries.push_back(Json::array({e.row, e.column, e.rowSpan, e.columnSpan}));
                return entries;
            },
            [](SettingsRecord& r, const SettingsRecord& o) { r.layout = o.layout; }},
        {"player", Presence::Required, nine("0"), fillPlayers,
            [](const Json& v, SettingsRecord& r) {
                if (!v.is_array() || v.size() != kGridSize)
                    return false;
                for (int k = 0; k < kGridSize; ++k) {
                    const auto id = roomIdOf(v[k]);
                    if (!id)
                        return false;
                    r.player[k] = service::RoomId::fromText(*id);
                    if (v[k].is_number())
                        r.m_noRoomForm[k] = NoRoomForm::Number;
                    else
                        r.m_noRoomForm[k] = id->isEmpty() ? NoRoomForm::Empty : NoRoomForm::Zero;
                }
                return true;
            },
            [](const SettingsRecord& r) {
                // A room is written as text, whatever it was read as; no room as it was read.
                Json rooms = Json::array();
                for (int k = 0; k < kGridSize; ++k) {
                    const service::RoomId& room = r.player[k];
                    if (room.isNone() && r.m_noRoomForm[k] == NoRoomForm::Number)
                        rooms.push_back(0);
                    else if (room.isNone() && r.m_noRoomForm[k] == NoRoomForm::Empty)
                        rooms.push_back("");
                    else
                        rooms.push_back(room.storedText().toStdString());
                }
                return rooms;
            },
            [](SettingsRecord& r, const SettingsRecord& o) {
                r.player = o.player;
                r.m_noRoomForm = o.m_noRoomForm;
            }},
        {"quality", Presence::Defaulted, nine(service::kDefaultQuality.toStored()), nullptr,
            [](const Json& v, SettingsRecord& r) { return readIntArray(v, r.quality); },
            [](const SettingsRecord& r) { return intArray(r.quality); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.quality = o.quality; }},
        {"audioChannel", Presence::Defaulted, nine(0), nullptr,
            [](const Json& v, SettingsRecord& r) { return readIntArray(v, r.audioChannel); },
            [](const SettingsRecord& r) { return intArray(r.audioChannel); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.audioChannel = o.audioChannel; }},
        {"muted", Presence::Required, nine(1), nullptr,
            [](const Json& v, SettingsRecord& r) { return readIntArray(v, r.muted); },
            [](const SettingsRecord& r) { return intArray(r.muted); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.muted = o.muted; }},
        {"volume", Presence::Required, nine(50), nullptr,
            [](const Json& v, SettingsRecord& r) { return readIntArray(v, r.volume); },
            [](const SettingsRecord& r) { return intArray(r.volume); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.volume = o.volume; }},
        {"danmu", Presence::Required, nine(textSettingJson(danmaku::TextSetting())), widenOldOverlayEntries,
            [](const Json& v, SettingsRecord& r) {
                if (!v.is_array() || v.size() != kGridSize)
                    return false;
                for (int k = 0; k < kGridSize; ++k) {
                    const auto entry = readTextSetting(v[k], r.danmu[k]);
                    if (!entry)
                        return false;
                    r.danmu[k] = *entry;
                }
                return true;
            },
            [](const SettingsRecord& r) {
                Json entries = Json::array();
                for (const auto& entry : r.danmu)
                    entries.push_back(textSettingJson(entry));
                return entries;
            },
            [](SettingsRecord& r, const SettingsRecord& o) {
                for (int k = 0; k < kGridSize; ++k)
                    r.danmu[k] = o.danmu[k];
            }},
        {"globalVolume", Presence::Required, 30, nullptr,
            [](const Json& v, SettingsRecord& r) {
                const auto n = readInt(v);
                if (!n)
                    return false;
                r.globalVolume = *n;
                return true;
            },
            [](const SettingsRecord& r) { return Json(r.globalVolume); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.globalVolume = o.globalVolume; }},
        {"control", Presence::Required, true, nullptr,
            [](const Json& v, SettingsRecord& r) {
                if (!v.is_boolean())
                    return false;
                r.control = v.get<bool>();
                return true;
            },
            [](const SettingsRecord& r) { return Json(r.control); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.control = o.control; }},
        // Kept for the files of versions that read it; nothing reads it now, and a fresh
        // record does without it.
        {"translator", Presence::AddedToFiles, nine(true), nullptr, nullptr, nullptr, nullptr},
        {"hardwareDecode", Presence::Defaulted, true, nullptr,
            [](const Json& v, SettingsRecord& r) {
                if (!v.is_boolean())
                    return false;
                r.hardwareDecode = v.get<bool>();
                return true;
            },
            [](const SettingsRecord& r) { return Json(r.hardwareDecode); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.hardwareDecode = o.hardwareDecode; }},
        {"translationFeed", Presence::Defaulted, translationFeedJson(TranslationFeedSetting()), repairTranslationFeed,
            [](const Json& v, SettingsRecord& r) {
                const auto feed = readTranslationFeed(v);
                if (feed)
                    r.translationFeed = *feed;
                return feed.has_value();
            },
            [](const SettingsRecord& r) { return translationFeedJson(r.translationFeed); },
            [](SettingsRecord& r, const SettingsRecord& o) { r.translationFeed = o.translationFeed; }},
        {"danmuFilter", Presence::Defaulted, nine(filterEntryJson(danmaku::TextSetting())), repairFilters,
            [](const Json& v, SettingsRecord& r) {
                if (!v.is_array() || v.size() != kGridSize)
                    return false;
                for (int k = 0; k < kGridSize; ++k) {
                    const auto entry = readFilterEntry(v[k]);
                    if (!entry)
                        return false;
                    r.danmu[k].blockedWords = entry->words;
                    r.danmu[k].blockedPatterns = entry->patterns;
                    r.danmu[k].capPerSecond = entry->cap;
                }
                return true;
            },
            [](const SettingsRecord& r) {
                Json entries = Json::array();
                for (const auto& entry : r.danmu)
                    entries.push_back(filterEntryJson(entry));
                return entries;
            },
            // Copied with the `danmu` entries, which hold them.
            [](SettingsRecord&, const SettingsRecord&) {}},
        {"liveReminders", Presence::Defaulted, Json::array(), repairReminders,
            [](const Json& v, SettingsRecord& r) {
                if (!v.is_array())
                    return false;
                QStringList rooms;
                for (const Json& room : v) {
                    if (!room.is_string())
                        return false;
                    rooms << text(room);
                }
                r.liveReminders = rooms;
                return true;
            },
            [](const SettingsRecord& r) {
                Json rooms = Json::array();
                for (const QString& room : r.liveReminders)
                    rooms.push_back(room.toStdString());
                return rooms;
            },
            // Like the rooms, reminders are merged: an import never drops one the user set.
            [](SettingsRecord& r, const SettingsRecord& o) {
                for (const QString& room : o.liveReminders)
                    if (!r.liveReminders.contains(room))
                        r.liveReminders << room;
            }},
    };
    return table;
}

const SettingsRecord::Key* SettingsRecord::findKey(const std::string& name)
{
    for (const Key& key : keys())
        if (name == key.name)
            return &key;
    return nullptr;
}

std::optional<SettingsRecord> SettingsRecord::fromJson(Json value)
{
    if (!value.is_object() || value.empty())
        return std::nullopt;
    bringUpToDate(value);

    SettingsRecord record;
    for (const auto& [name, field] : value.items()) {
        record.m_keyOrder.push_back(name);
        if (!record.take(name, field))
            return std::nullopt;
    }

    // Every required key must be there; bringing up to date added the others.
    for (const Key& key : keys())
        if (key.presence == Presence::Required && !value.contains(key.name))
            return std::nullopt;
    return record;
}

bool SettingsRecord::take(const std::string& name, const Json& value)
{
    const Key* key = findKey(name);
    if (key && key->read)
        return key->read(value, *this);
    m_otherKeys[name] = value;
    return true;
}

SettingsRecord::Json SettingsRecord::toJson() const
{
    Json out = Json::object();
    for (const std::string& name : m_keyOrder) {
        const Key* key = findKey(name);
        if (key && key->write)
            out[name] = key->write(*this);
        else
            out[name] = m_otherKeys.at(name);
    }
    return out;
}

void SettingsRecord::clearRoom(int position)
{
    player.at(size_t(position)) = service::RoomId();
    m_noRoomForm.at(size_t(position)) = NoRoomForm::Number;
}

void SettingsRecord::setTranslator(int position, bool on)
{
    Json& translator = m_otherKeys["translator"];
    if (!translator.is_array())
        translator = findKey("translator")->byDefault;
    while (translator.size() <= size_t(position))
        translator.push_back(true);
    translator[position] = on;
    if (std::find(m_keyOrder.begin(), m_keyOrder.end(), "translator") == m_keyOrder.end())
        m_keyOrder.push_back("translator");
}

void SettingsRecord::assignKeepingRooms(const SettingsRecord& other)
{
    for (const Key& key : keys())
        if (key.copy)
            key.copy(*this, other);
    m_otherKeys = other.m_otherKeys;
    m_keyOrder = other.m_keyOrder;
}

} // namespace app
