#pragma once

#include "service/Endpoints.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <nlohmann/json.hpp>

// The live-service simulator (vistomar-live-sim) for one test: started with a scenario,
// stopped when this object goes. Its HTTP server answers every address of Endpoints; the
// danmaku WebSocket server listens beside it. See tools/live-sim/README.md for the scenario
// format and the control paths.
class LiveSim
{
public:
    explicit LiveSim(const QByteArray& scenarioJson);
    explicit LiveSim(const char* scenarioJson);
    explicit LiveSim(const QString& scenarioJson);
    explicit LiveSim(const nlohmann::ordered_json& scenario);
    ~LiveSim();
    LiveSim(const LiveSim&) = delete;
    LiveSim& operator=(const LiveSim&) = delete;

    // Whether the simulator came up and told its ports (within 20 s).
    bool started() const { return m_httpPort != 0; }
    QString startError() const { return m_error; }

    QUrl httpBase() const; // http://127.0.0.1:PORT
    QString wsUrl() const; // ws://127.0.0.1:PORT/sub
    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }

    // Every address pointed at the simulator.
    service::Endpoints endpoints() const;
    // Makes these the program's current endpoints (for tests that run program code in-process).
    void useEndpoints() const;
    // Writes <programDir>/utils/endpoints.json pointing at the simulator.
    bool writeEndpoints(const QString& programDir) const;

    // The log of every request and WebSocket message received, oldest first.
    nlohmann::ordered_json log() const;
    // Only the HTTP entries whose path (as sent, percent-encoded) is path.
    nlohmann::ordered_json requests(const QString& path) const;
    void clearLog();
    // The streams of the room that are over, oldest first: each a "stream" entry of the log,
    // with the bytes of FLV data it sent ("bytes"), their SHA-256 in hex ("sha256") and how
    // it came to be over ("how": end, stall, cut or closed).
    nlohmann::ordered_json streamsSent(const QString& roomId) const;
    // The HLS segments of the room that were served, oldest first: each a "segment" entry of
    // the log with its "format" (ts or fmp4), "name", "sequence" (null for init.mp4), the
    // bytes sent ("bytes"), their SHA-256 ("sha256") and "how" (end, cut or closed).
    nlohmann::ordered_json segmentsSent(const QString& roomId) const;
    // Whether a client joined the room's danmaku (a join packet, operation 7, came in).
    bool joinedDanmaku(int room) const;
    // How many join packets for the room came in, over every connection so far.
    int danmakuJoins(int room) const;

    // How many danmaku connections have joined the room and are open now.
    int connectionCount(const QString& roomId) const;
    // The open danmaku connections: [{"room", "uid", "loggedIn", "namesMasked", …}].
    nlohmann::ordered_json danmakuConnections() const;

    // The QR logins: {"keys": [{"key", "url", "state"}], "sessions": [{"sessdata", "uid", "valid"}]},
    // oldest first; state is waiting, scanned, confirmed, expired or used.
    nlohmann::ordered_json login() const;
    // The requests that carried the SESSDATA cookie to a stream, list page, picture or room
    // page: [{"method", "path", "timeMs"}], oldest first.
    nlohmann::ordered_json loginLeaks() const;

    // POSTs jsonBody to /_sim/<path> (path with or without the leading "/_sim/").
    void control(const QString& path, const QByteArray& jsonBody);

    static QString binaryPath();

private:
    void start(const QByteArray& scenarioJson);

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
    QString m_error;
};
