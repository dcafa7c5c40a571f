#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace livesim {

class LoginModel;
using Json = nlohmann::ordered_json;

// The simulated service's whole state: the scenario as loaded and changed through the
// control endpoint, the clock every timeline runs on, and the log of everything received.
// Lives on the simulator's one thread.
class SimState
{
public:
    explicit SimState(Json scenario);
    ~SimState();
    SimState(const SimState&) = delete;
    SimState& operator=(const SimState&) = delete;

    qint64 nowMs() const { return m_clock.elapsed(); }

    Json& scenario() { return m_scenario; }
    const Json& log() const { return m_log; }
    void clearLog() { m_log = Json::array(); }
    void addLog(Json entry);

    // The room whose roomId or shortId equals id (decimal text), or null.
    Json* findRoom(const QString& id);
    Json& rooms() { return m_scenario["rooms"]; }

    // The room's live status now, after its timeline.
    int liveStatus(const Json& room) const;

    // When the room's stream began, on the clock of nowMs: when its status last turned live
    // (by its timeline or by hand), the simulator's start for a room live from the start.
    qint64 streamBeganMs(const Json& room) const;
    // When the room's "hls" settings were last given (the scenario's: the start).
    qint64 hlsSetMs(const Json& room) const;

    // Merges fields into the room with that roomId, adding the room when it is new.
    void updateRoom(const Json& fields);

    // The first fault for path (and, when the fault names one, room) still in force; a fault
    // with "times" is used up after that many answers. Null when none applies. When applies is
    // given, faults it refuses are passed over untouched (the danmaku server takes the faults
    // of the handshake, the join and the messages at different moments).
    Json takeFault(const QString& path, const QString& room, const std::function<bool(const Json&)>& applies = {});

    QString httpBase; // "http://127.0.0.1:PORT", known once the server listens
    QString fixtures; // folder of the stream files
    quint16 wsPort = 0; // the danmaku server's port, once it listens
    QSet<QString> issuedKeys; // "<room> <key>" for every danmaku key handed out
    // By "<room> <key>": the uid of the session the danmaku key was handed to, 0 for a guest's.
    QHash<QString, qint64> keyOwners;
    int areaPagesSent = 0; // how many area pages were sent, for the pages that alternate forms

    // The QR logins and the sessions they handed out.
    LoginModel& login() { return *m_login; }

private:
    Json m_scenario;
    Json m_log = Json::array();
    QElapsedTimer m_clock;
    QHash<QString, qint64> m_statusSetMs; // by room id: when a status was last given by hand
    QHash<QString, qint64> m_hlsSetMs;
    std::unique_ptr<LoginModel> m_login;
};

// The quality whose fixture serves an asked quality code: 80, 250, 400 or 10000 (anything else).
int fixtureQuality(int asked);

QString idText(const Json& value); // a number or a text as decimal text; "" for anything else
qint64 jsonInt(const Json& object, const char* key, qint64 fallback = 0);
QString jsonText(const Json& object, const char* key, const QString& fallback = {});

} // namespace livesim
