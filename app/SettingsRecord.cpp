#include "app/SettingsRecord.h"

#include <algorithm>
#include <cstdint>

namespace app {

namespace {

using Json = SettingsRecord::Json;

const char* const kFilterWords = "【 [ {";

const std::vector<std::string> kFreshKeyOrder = {"roomid", "layout", "player", "quality", "audioChannel", "muted",
    "volume", "danmu", "globalVolume", "control", "hardwareDecode", "translationFeed"};

// The rooms a fresh record starts with; the first two are pinned.
const char* const kBuiltInRooms[] = {"21396545", "21320551", "22384516", "22603245", "21919321", "22625025", "22671795",
    "22333522", "21224291", "22347045", "21652717", "22389206", "21452505", "22911512", "21457197", "21672023",
    "22301377", "21692711", "23017343", "22195814", "21756924", "22637261"};

QString text(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> roomIdOf(const Json& value)
{
    if (value.is_string())
        return text(value);
    if (value.is_number_integer())
        return QString::number(value.get<long long>());
    return std::nullopt;
}

bool readIntArray(const Json& value, std::array<int, kGridSize>& out)
{
    if (!value.is_array() || value.size() != kGridSize)
        return false;
    for (int k = 0; k < kGridSize; ++k) {
        if (!value[k].is_number_integer())
            return false;
        out[k] = value[k].get<int>();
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

std::optional<danmaku::TextSetting> readTextSetting(const Json& value)
{
    if (!value.is_array() || value.size() != 6 || !value[0].is_boolean() || !value[5].is_string())
        return std::nullopt;
    for (int k = 1; k <= 4; ++k)
        if (!value[k].is_number_integer())
            return std::nullopt;
    danmaku::TextSetting s;
    s.shown = value[0].get<bool>();
    s.opacity = value[1].get<int>();
    s.widthIndex = value[2].get<int>();
    s.heightIndex = value[3].get<int>();
    s.paneMode = value[4].get<int>();
    s.filterWords = text(value[5]);
    return s;
}

Json textSettingJson(const danmaku::TextSetting& s)
{
    return Json::array({s.shown, s.opacity, s.widthIndex, s.heightIndex, s.paneMode, s.filterWords.toStdString()});
}

// A whole number in [low, high]. Read as 64 bits first, so that a huge number never
// wraps into the range on its way to an int.
std::optional<int> readIntIn(const Json& value, int low, int high)
{
    if (!value.is_number_integer())
        return std::nullopt;
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (low < 0 || n > std::uint64_t(high) || n < std::uint64_t(low))
            return std::nullopt;
        return int(n);
    }
    const auto n = value.get<std::int64_t>();
    if (n < low || n > high)
        return std::nullopt;
    return int(n);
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
    for (const Json& n : *geometry)
        if (!n.is_number_integer())
            return std::nullopt;
    TranslationFeedSetting setting;
    setting.geometry = QRect(
        (*geometry)[0].get<int>(), (*geometry)[1].get<int>(), (*geometry)[2].get<int>(), (*geometry)[3].get<int>());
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

} // namespace

void bringUpToDate(Json& value)
{
    if (!value.is_object())
        return;

    auto player = value.find("player");
    if (player != value.end() && player->is_array())
        while (player->size() < kGridSize)
            player->push_back(0);

    auto rooms = value.find("roomid");
    if (rooms != value.end() && rooms->is_array()) {
        Json map = Json::object();
        for (const Json& roomId : *rooms)
            if (auto id = roomIdOf(roomId))
                map[id->toStdString()] = false;
        *rooms = std::move(map);
    }

    if (!value.contains("quality"))
        value["quality"] = Json(std::vector<int>(kGridSize, 80));
    if (!value.contains("audioChannel"))
        value["audioChannel"] = Json(std::vector<int>(kGridSize, 0));
    if (!value.contains("translator"))
        value["translator"] = Json(std::vector<bool>(kGridSize, true));

    auto danmu = value.find("danmu");
    if (danmu != value.end() && danmu->is_array())
        for (Json& entry : *danmu)
            if (entry.is_boolean())
                entry = Json::array({entry.get<bool>(), 20, 1, 7, 0, kFilterWords});

    if (!value.contains("hardwareDecode"))
        value["hardwareDecode"] = true;

    // Added after the keys above, so that it follows them in a file brought up to date.
    // Nothing else depends on this entry: one that cannot be read is replaced in its place
    // rather than costing the user the whole settings file.
    auto feed = value.find("translationFeed");
    if (feed == value.end())
        value["translationFeed"] = translationFeedJson(TranslationFeedSetting());
    else if (!readTranslationFeed(*feed))
        *feed = translationFeedJson(TranslationFeedSetting());
}

SettingsRecord SettingsRecord::fresh()
{
    SettingsRecord record;
    int index = 0;
    for (const char* roomId : kBuiltInRooms)
        record.roomid.insert(QString::fromLatin1(roomId), index++ < 2);
    record.layout = {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
    record.player.fill(QStringLiteral("0"));
    record.quality.fill(80);
    record.audioChannel.fill(0);
    record.muted.fill(1);
    record.volume.fill(50);
    danmaku::TextSetting overlay;
    overlay.shown = true;
    overlay.opacity = 50;
    overlay.widthIndex = 1;
    overlay.heightIndex = 7;
    overlay.paneMode = 0;
    overlay.filterWords = QString::fromUtf8(kFilterWords);
    record.danmu.fill(overlay);
    record.globalVolume = 30;
    record.control = true;
    record.hardwareDecode = true;
    record.m_keyOrder = kFreshKeyOrder;
    return record;
}

std::optional<SettingsRecord> SettingsRecord::fromJson(Json value)
{
    if (!value.is_object() || value.empty())
        return std::nullopt;
    bringUpToDate(value);

    SettingsRecord record;
    for (const auto& [key, field] : value.items()) {
        record.m_keyOrder.push_back(key);
        bool ok = true;
        if (key == "roomid") {
            ok = readRoomMap(field, record.roomid);
        } else if (key == "layout") {
            ok = readLayout(field, record.layout);
        } else if (key == "player") {
            ok = field.is_array() && field.size() == kGridSize;
            for (int k = 0; ok && k < kGridSize; ++k) {
                const auto id = roomIdOf(field[k]);
                ok = id.has_value();
                if (ok) {
                    record.player[k] = *id;
                    record.m_playerIsNumber[k] = field[k].is_number();
                }
            }
        } else if (key == "quality") {
            ok = readIntArray(field, record.quality);
        } else if (key == "audioChannel") {
            ok = readIntArray(field, record.audioChannel);
        } else if (key == "muted") {
            ok = readIntArray(field, record.muted);
        } else if (key == "volume") {
            ok = readIntArray(field, record.volume);
        } else if (key == "danmu") {
            ok = field.is_array() && field.size() == kGridSize;
            for (int k = 0; ok && k < kGridSize; ++k) {
                const auto entry = readTextSetting(field[k]);
                ok = entry.has_value();
                if (ok)
                    record.danmu[k] = *entry;
            }
        } else if (key == "globalVolume") {
            ok = field.is_number_integer();
            if (ok)
                record.globalVolume = field.get<int>();
        } else if (key == "control") {
            ok = field.is_boolean();
            if (ok)
                record.control = field.get<bool>();
        } else if (key == "hardwareDecode") {
            ok = field.is_boolean();
            if (ok)
                record.hardwareDecode = field.get<bool>();
        } else if (key == "translationFeed") {
            const auto feed = readTranslationFeed(field);
            ok = feed.has_value();
            if (ok)
                record.translationFeed = *feed;
        } else {
            record.m_otherKeys[key] = field;
        }
        if (!ok)
            return std::nullopt;
    }

    // Every key the program reads must be there; bringing up to date added the optional ones.
    for (const char* required : {"roomid", "layout", "player", "muted", "volume", "danmu", "globalVolume", "control"})
        if (!value.contains(required))
            return std::nullopt;
    return record;
}

SettingsRecord::Json SettingsRecord::toJson() const
{
    Json out = Json::object();
    for (const std::string& key : m_keyOrder) {
        if (key == "roomid") {
            Json map = Json::object();
            for (const auto& entry : roomid.entries())
                map[entry.roomId.toStdString()] = entry.pinned;
            out[key] = std::move(map);
        } else if (key == "layout") {
            Json entries = Json::array();
            for (const LayoutEntry& e : layout)
                entries.push_back(Json::array({e.row, e.column, e.rowSpan, e.columnSpan}));
            out[key] = std::move(entries);
        } else if (key == "player") {
            Json rooms = Json::array();
            for (int k = 0; k < kGridSize; ++k) {
                if (m_playerIsNumber[k] && player[k] == QLatin1String("0"))
                    rooms.push_back(0);
                else
                    rooms.push_back(player[k].toStdString());
            }
            out[key] = std::move(rooms);
        } else if (key == "quality") {
            out[key] = intArray(quality);
        } else if (key == "audioChannel") {
            out[key] = intArray(audioChannel);
        } else if (key == "muted") {
            out[key] = intArray(muted);
        } else if (key == "volume") {
            out[key] = intArray(volume);
        } else if (key == "danmu") {
            Json entries = Json::array();
            for (const auto& entry : danmu)
                entries.push_back(textSettingJson(entry));
            out[key] = std::move(entries);
        } else if (key == "globalVolume") {
            out[key] = globalVolume;
        } else if (key == "control") {
            out[key] = control;
        } else if (key == "hardwareDecode") {
            out[key] = hardwareDecode;
        } else if (key == "translationFeed") {
            out[key] = translationFeedJson(translationFeed);
        } else {
            out[key] = m_otherKeys.at(key);
        }
    }
    return out;
}

void SettingsRecord::setTranslator(int position, bool on)
{
    Json& translator = m_otherKeys["translator"];
    if (!translator.is_array())
        translator = Json(std::vector<bool>(kGridSize, true));
    while (translator.size() <= size_t(position))
        translator.push_back(true);
    translator[position] = on;
    if (std::find(m_keyOrder.begin(), m_keyOrder.end(), "translator") == m_keyOrder.end())
        m_keyOrder.push_back("translator");
}

void SettingsRecord::assignKeepingRooms(const SettingsRecord& other)
{
    layout = other.layout;
    player = other.player;
    quality = other.quality;
    audioChannel = other.audioChannel;
    muted = other.muted;
    volume = other.volume;
    for (int k = 0; k < kGridSize; ++k)
        danmu[k] = other.danmu[k];
    globalVolume = other.globalVolume;
    control = other.control;
    hardwareDecode = other.hardwareDecode;
    translationFeed = other.translationFeed;
    m_playerIsNumber = other.m_playerIsNumber;
    m_otherKeys = other.m_otherKeys;
    m_keyOrder = other.m_keyOrder;
}

} // namespace app
