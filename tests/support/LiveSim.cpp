/*
 * Runs the simulator binary as a child process for one test and talks to it over HTTP on
 * 127.0.0.1. Construction writes the scenario into a temporary folder, starts the process with
 * that scenario's path and a port-file path, then polls the port file until the simulator writes
 * its HTTP and WebSocket ports. Every other method builds its URLs from those ports: the
 * inspection methods GET /_sim/ paths and filter the JSON they return, and control POSTs to
 * /_sim/. A failed start leaves both ports at zero and a message in m_error, and destruction
 * terminates the process, then kills it.
 */
#include "LiveSim.h"

#include "service/HttpRequest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Bounds waitForStarted and the port-file polling each on its own, so a start can take up to about
// twice this long in all.
constexpr int kStartTimeoutMs = 20000;

} // namespace

LiveSim::LiveSim(const QByteArray& scenarioJson)
{
    start(scenarioJson);
}

LiveSim::LiveSim(const char* scenarioJson)
{
    start(QByteArray(scenarioJson));
}

LiveSim::LiveSim(const QString& scenarioJson)
{
    start(scenarioJson.toUtf8());
}

// The object is dumped to compact JSON text first; the other constructors pass their text on as
// bytes, the QString one as UTF-8.
LiveSim::LiveSim(const nlohmann::ordered_json& scenario)
{
    start(QByteArray::fromStdString(scenario.dump()));
}

LiveSim::~LiveSim()
{
    // Asks the process to end, waits up to 3 s, then kills it and waits up to 3 s more, so the
    // destructor blocks for at most about 6 s; nothing is done when the process never started.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

QString LiveSim::binaryPath()
{
    // The path is fixed at compile time by the VISTOMAR_LIVE_SIM_BINARY macro.
    return QStringLiteral(VISTOMAR_LIVE_SIM_BINARY);
}

void LiveSim::start(const QByteArray& scenarioJson)
{
    // Every early return below leaves m_httpPort at 0, which is what makes started() false.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString scenarioPath = m_dir.filePath(QStringLiteral("scenario.json"));
    const QString portPath = m_dir.filePath(QStringLiteral("ports.json"));
    QFile scenario(scenarioPath);
    // A short write counts as a failure just as a failed open does.
    if (!scenario.open(QIODevice::WriteOnly) || scenario.write(scenarioJson) != scenarioJson.size()) {
        m_error = QStringLiteral("cannot write the scenario");
        return;
    }
    // Closing flushes the scenario to disk before the simulator is started and reads it.
    scenario.close();

    // The simulator's stderr shows in the test's own output; its stdout is discarded.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(
        binaryPath(), {QStringLiteral("--scenario"), scenarioPath, QStringLiteral("--port-file"), portPath});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(binaryPath(), m_process.errorString());
        return;
    }
    // Polls every 20 ms: a port file that is missing, partly written, not valid JSON (parse
    // without exceptions gives a value that is not an object) or lacking either key is simply read
    // again on the next pass.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QFile ports(portPath);
        if (ports.open(QIODevice::ReadOnly)) {
            const QByteArray text = ports.readAll();
            const auto json
                = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
            if (json.is_object() && json.contains("http") && json.contains("ws")) {
                m_httpPort = json["http"].get<quint16>();
                m_wsPort = json["ws"].get<quint16>();
                return;
            }
        }
        // Reached only when the ports are not there yet, so a simulator that ended before writing
        // them fails at once with its exit code instead of waiting out the deadline.
        if (m_process.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("the simulator ended at start (exit code %1)").arg(m_process.exitCode());
            return;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("the simulator did not tell its ports within %1 ms").arg(kStartTimeoutMs);
}

QUrl LiveSim::httpBase() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort));
}

QString LiveSim::wsUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1/sub").arg(m_wsPort);
}

service::Endpoints LiveSim::endpoints() const
{
    const QString base = httpBase().toString();
    service::Endpoints endpoints;
    endpoints.liveApi = base;
    endpoints.mainApi = base;
    endpoints.passport = base;
    endpoints.roomPage = base + QStringLiteral("/room");
    endpoints.danmaku = wsUrl();
    endpoints.vtbList = base + QStringLiteral("/pages/vtb");
    endpoints.donorList = base + QStringLiteral("/pages/donors");
    endpoints.paymentImage = base + QStringLiteral("/images/pay.jpg");
    endpoints.introVideo = base + QStringLiteral("/pages/intro");
    endpoints.sourceRepository = base + QStringLiteral("/pages/source");
    endpoints.releasePage = base + QStringLiteral("/pages/releases");
    return endpoints;
}

void LiveSim::useEndpoints() const
{
    // Sets the endpoints for the whole process, for any code that reads the current endpoints
    // after this call.
    service::Endpoints::setCurrent(endpoints());
}

bool LiveSim::writeEndpoints(const QString& programDir) const
{
    const service::Endpoints e = endpoints();
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Keys are the Endpoints field names.
    json["liveApi"] = e.liveApi.toStdString();
    json["mainApi"] = e.mainApi.toStdString();
    json["passport"] = e.passport.toStdString();
    json["roomPage"] = e.roomPage.toStdString();
    json["danmaku"] = e.danmaku.toStdString();
    json["vtbList"] = e.vtbList.toStdString();
    json["donorList"] = e.donorList.toStdString();
    json["paymentImage"] = e.paymentImage.toStdString();
    json["introVideo"] = e.introVideo.toStdString();
    json["sourceRepository"] = e.sourceRepository.toStdString();
    json["releasePage"] = e.releasePage.toStdString();
    // Returns false when the utils folder cannot be made, the file cannot be opened or the write
    // comes up short; Truncate replaces an earlier file, and the JSON is written with a two-space
    // indent.
    if (!QDir(programDir).mkpath(QStringLiteral("utils")))
        return false;
    QFile file(QDir(programDir).filePath(QStringLiteral("utils/endpoints.json")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray::fromStdString(json.dump(2));
    return file.write(text) == text.size();
}

nlohmann::ordered_json LiveSim::log() const
{
    const service::HttpResult result = service::httpGet(QUrl(httpBase().toString() + QStringLiteral("/_sim/log")));
    // A failed request and a body that is not a JSON array both give an empty array, so callers
    // see "no entries" either way.
    if (!result.ok)
        return nlohmann::ordered_json::array();
    auto json = nlohmann::ordered_json::parse(
        result.body.constData(), result.body.constData() + result.body.size(), nullptr, false);
    return json.is_array() ? json : nlohmann::ordered_json::array();
}

nlohmann::ordered_json LiveSim::requests(const QString& path) const
{
    nlohmann::ordered_json found = nlohmann::ordered_json::array();
    // Each call fetches the whole log again; entries lacking kind or path count as "", so they
    // never match a non-empty path.
    for (const auto& entry : log()) {
        if (entry.value("kind", "") == "http" && entry.value("path", "") == path.toStdString())
            found.push_back(entry);
    }
    return found;
}

nlohmann::ordered_json LiveSim::streamsSent(const QString& roomId) const
{
    nlohmann::ordered_json found = nlohmann::ordered_json::array();
    // Same filter as requests but on kind "stream" and the room field, compared as a string.
    for (const auto& entry : log()) {
        if (entry.value("kind", "") == "stream" && entry.value("room", "") == roomId.toStdString())
            found.push_back(entry);
    }
    return found;
}

nlohmann::ordered_json LiveSim::segmentsSent(const QString& roomId) const
{
    nlohmann::ordered_json found = nlohmann::ordered_json::array();
    // Same filter again for kind "segment".
    for (const auto& entry : log()) {
        if (entry.value("kind", "") == "segment" && entry.value("room", "") == roomId.toStdString())
            found.push_back(entry);
    }
    return found;
}

bool LiveSim::joinedDanmaku(int room) const
{
    for (const auto& entry : log()) {
        if (entry.value("kind", std::string()) != "ws" || entry.value("event", std::string()) != "message")
            continue;
        // The room may be logged as a string or as a number, so both are compared: room 9100
        // matches "9100" and 9100; an entry without room gives null, which matches neither.
        const auto& value = entry.contains("room") ? entry["room"] : nlohmann::ordered_json();
        const bool same = value.is_string() ? value.get<std::string>() == std::to_string(room) : value == room;
        if (!same)
            continue;
        // One message may carry several operations; a single 7 among them is enough.
        for (const auto& operation : entry.value("operations", nlohmann::ordered_json::array()))
            if (operation == 7)
                return true;
    }
    return false;
}

int LiveSim::danmakuJoins(int room) const
{
    int joins = 0;
    for (const auto& entry : log()) {
        if (entry.value("kind", std::string()) != "ws" || entry.value("event", std::string()) != "message")
            continue;
        const auto& value = entry.contains("room") ? entry["room"] : nlohmann::ordered_json();
        const bool same = value.is_string() ? value.get<std::string>() == std::to_string(room) : value == room;
        if (!same)
            continue;
        // Every 7 in every matching message is counted, so one message carrying two join
        // operations counts twice.
        for (const auto& operation : entry.value("operations", nlohmann::ordered_json::array()))
            if (operation == 7)
                ++joins;
    }
    return joins;
}

nlohmann::ordered_json LiveSim::login() const
{
    const service::HttpResult result = service::httpGet(QUrl(httpBase().toString() + QStringLiteral("/_sim/login")));
    // result.ok is not looked at here; any body that does not parse to a JSON object gives an
    // empty object.
    auto json = nlohmann::ordered_json::parse(
        result.body.constData(), result.body.constData() + result.body.size(), nullptr, false);
    return json.is_object() ? json : nlohmann::ordered_json::object();
}

nlohmann::ordered_json LiveSim::loginLeaks() const
{
    const service::HttpResult result
        = service::httpGet(QUrl(httpBase().toString() + QStringLiteral("/_sim/login/leaks")));
    auto json = nlohmann::ordered_json::parse(
        result.body.constData(), result.body.constData() + result.body.size(), nullptr, false);
    return json.is_array() ? json : nlohmann::ordered_json::array();
}

void LiveSim::clearLog()
{
    // The clear request carries an empty JSON object as its body.
    control(QStringLiteral("log/clear"), "{}");
}

void LiveSim::control(const QString& path, const QByteArray& jsonBody)
{
    // "/_sim/fault", "/fault" and "fault" all end up posting to /_sim/fault; the POST's result is
    // not looked at.
    QString relative = path;
    if (relative.startsWith(QLatin1String("/_sim/")))
        relative = relative.mid(6);
    else if (relative.startsWith(QLatin1Char('/')))
        relative = relative.mid(1);
    service::httpPost(QUrl(httpBase().toString() + QStringLiteral("/_sim/") + relative), jsonBody);
}

nlohmann::ordered_json LiveSim::danmakuConnections() const
{
    const service::HttpResult result
        = service::httpGet(QUrl(httpBase().toString() + QStringLiteral("/_sim/danmaku/connections")));
    auto list = nlohmann::ordered_json::parse(
        result.body.constData(), result.body.constData() + result.body.size(), nullptr, false);
    return list.is_array() ? list : nlohmann::ordered_json::array();
}

int LiveSim::connectionCount(const QString& roomId) const
{
    int count = 0;
    // Entries that are not objects are skipped, and room is compared to roomId as a string.
    for (const auto& entry : danmakuConnections())
        count += entry.is_object() && entry.value("room", std::string()) == roomId.toStdString() ? 1 : 0;
    return count;
}
