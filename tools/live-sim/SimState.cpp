/*
 * Keeps the simulator's scenario JSON and works out each room's state from it on a clock started
 * at construction. The loose JSON readers idText, jsonInt and jsonText turn whatever a scenario
 * holds into ids, numbers and text with fallbacks, and everything else is built on them.
 * updateRoom notes in two per-room hashes when a status or "hls" settings were last given, and
 * streamBeganMs and hlsSetMs read those back. liveStatus and streamBeganMs replay the timeline
 * steps whose atMs has passed, and takeFault counts down the "after" and "times" of the scenario's
 * faults in place.
 */
#include "SimState.h"

#include "LoginModel.h"

#include <cmath>

namespace livesim {

// Only the three listed codes map to themselves; 150 or 0, say, fall to 10000.
int fixtureQuality(int asked)
{
    for (int quality : {80, 250, 400}) {
        if (quality == asked)
            return quality;
    }
    return 10000;
}

QString idText(const Json& value)
{
    // Floats, booleans, null, arrays and objects all give empty text.
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return {};
}

qint64 jsonInt(const Json& object, const char* key, qint64 fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_number_float()) {
        // A scenario may say 1e300 or 2.5: taken whole and within range, never converted past it.
        const double value = it->get<double>();
        if (!std::isfinite(value))
            return fallback;
        // The cast truncates toward zero, so -2.5 becomes -2.
        return qint64(qBound(-9.0e18, value, 9.0e18));
    }
    if (it->is_number())
        return it->get<qint64>();
    // Booleans count as 1 or 0; strings, null, arrays and objects give the fallback.
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    return fallback;
}

QString jsonText(const Json& object, const char* key, const QString& fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    const QString text = idText(*it);
    // Booleans, null, arrays and objects give the fallback rather than their text.
    return it->is_string() || it->is_number() ? text : fallback;
}

SimState::SimState(Json scenario)
    : m_scenario(std::move(scenario))
{
    // A scenario that is not an object, or whose "rooms" or "faults" are not arrays, is replaced
    // piece by piece with empty ones, so later loops over them need no type checks.
    if (!m_scenario.is_object())
        m_scenario = Json::object();
    if (!m_scenario["rooms"].is_array())
        m_scenario["rooms"] = Json::array();
    if (!m_scenario["faults"].is_array())
        m_scenario["faults"] = Json::array();
    m_clock.start();
    m_login = std::make_unique<LoginModel>(*this);
}

SimState::~SimState() = default;

void SimState::addLog(Json entry)
{
    m_log.push_back(std::move(entry));
}

Json* SimState::findRoom(const QString& id)
{
    // An empty id matches nothing, so a room without a readable roomId is never found by it.
    if (id.isEmpty())
        return nullptr;
    // Every roomId is tried before any shortId, so a room's roomId wins over another room's equal
    // shortId.
    for (Json& room : rooms()) {
        if (!room.is_object())
            continue;
        if (idText(room.value("roomId", Json())) == id)
            return &room;
    }
    for (Json& room : rooms()) {
        if (!room.is_object())
            continue;
        const QString shortId = idText(room.value("shortId", Json()));
        // A shortId that is missing or "0" counts as none.
        if (!shortId.isEmpty() && shortId != QLatin1String("0") && shortId == id)
            return &room;
    }
    return nullptr;
}

int SimState::liveStatus(const Json& room) const
{
    // The room's own liveStatus holds until a step overrides it. Each passed step overrides it in
    // array order, so the last passed step listed wins, not the latest atMs: steps [5000 → 1, 2000
    // → 0] give 0 at 6000 ms.
    int status = int(jsonInt(room, "liveStatus", 0));
    const auto timeline = room.find("timeline");
    if (timeline != room.end() && timeline->is_array()) {
        const qint64 now = nowMs();
        for (const Json& step : *timeline) {
            // A step without atMs reads as -1 and is never passed.
            if (jsonInt(step, "atMs", -1) >= 0 && jsonInt(step, "atMs") <= now)
                status = int(jsonInt(step, "liveStatus", status));
        }
    }
    return status;
}

qint64 SimState::streamBeganMs(const Json& room) const
{
    const QString id = idText(room.value("roomId", Json()));
    // With nothing given by hand this is 0, the clock's start.
    const qint64 setMs = m_statusSetMs.value(id, 0);
    int status = int(jsonInt(room, "liveStatus", 0));
    qint64 began = setMs;
    const auto timeline = room.find("timeline");
    if (timeline != room.end() && timeline->is_array()) {
        const qint64 now = nowMs();
        for (const Json& step : *timeline) {
            const qint64 at = jsonInt(step, "atMs", -1);
            if (at < 0 || at > now)
                continue;
            const int next = int(jsonInt(step, "liveStatus", status));
            // Only a change from not live to live moves the start, and never before the last
            // status given by hand: given by hand at 3000 with a live step at 1000, the stream
            // began at 3000.
            if (next == 1 && status != 1)
                began = qMax(setMs, at);
            status = next;
        }
    }
    return began;
}

qint64 SimState::hlsSetMs(const Json& room) const
{
    return m_hlsSetMs.value(idText(room.value("roomId", Json())), 0);
}

void SimState::updateRoom(const Json& fields)
{
    if (!fields.is_object())
        return;
    const QString id = idText(fields.value("roomId", Json()));
    Json* room = nullptr;
    // The loop does not stop at a match, so with duplicate roomIds the last one is updated.
    for (Json& candidate : rooms()) {
        if (candidate.is_object() && idText(candidate.value("roomId", Json())) == id)
            room = &candidate;
    }
    if (fields.contains("hls"))
        m_hlsSetMs.insert(id, nowMs());
    // A room whose status is given anew begins its stream now, unless it was live already
    // and stays so: then its stream goes on as it was.
    const bool statusGiven = fields.contains("liveStatus") || fields.contains("timeline");
    // Read before the merge, which may change the room's status and timeline.
    const qint64 beganBefore = room && liveStatus(*room) == 1 ? streamBeganMs(*room) : -1;
    if (!room) {
        rooms().push_back(fields);
        // The pointer is taken after push_back, which may reallocate the array.
        room = &rooms().back();
    } else {
        // A status given by hand replaces whatever the timeline would still have said.
        if (fields.contains("liveStatus") && !fields.contains("timeline"))
            room->erase("timeline");
        // Keys absent from fields keep their old values.
        for (auto it = fields.begin(); it != fields.end(); ++it)
            (*room)[it.key()] = it.value();
    }
    if (statusGiven)
        m_statusSetMs.insert(id, beganBefore >= 0 && liveStatus(*room) == 1 ? beganBefore : nowMs());
}

Json SimState::takeFault(const QString& path, const QString& room, const std::function<bool(const Json&)>& applies)
{
    Json& faults = m_scenario["faults"];
    // Faults are tried in their order, and the first one matching path, room and applies is the
    // only one touched.
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!it->is_object() || jsonText(*it, "path") != path)
            continue;
        const QString faultRoom = jsonText(*it, "room");
        // A fault with no room applies to every room.
        if (!faultRoom.isEmpty() && faultRoom != room)
            continue;
        if (applies && !applies(*it))
            continue;
        if (jsonInt(*it, "after") > 0) {
            // Lets this many matching requests through untouched first.
            (*it)["after"] = jsonInt(*it, "after") - 1;
            return Json();
        }
        // Copied before a possible erase, which would invalidate it.
        Json fault = *it;
        // Without "times" a fault answers for good. "times" 3 is stored as 2; 1, 0 or less erase
        // it after this answer.
        if (it->contains("times")) {
            const qint64 left = jsonInt(*it, "times") - 1;
            if (left <= 0)
                faults.erase(it);
            else
                (*it)["times"] = left;
        }
        return fault;
    }
    return Json();
}

} // namespace livesim
