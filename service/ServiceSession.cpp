#include "service/ServiceSession.h"

#include "service/AccessId.h"
#include "service/Agents.h"
#include "service/BoundedJson.h"
#include "service/Endpoints.h"
#include "service/LiveApi.h"
#include "service/Report.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

namespace service {

namespace {

using Json = nlohmann::ordered_json;

// Codes the service answers when it takes a request for a robot's (risk control).
constexpr int kRiskCodes[] = {-352, -412};
constexpr int kRiskStatus = 412;

// Addresses that today's service wants signed; the hot list also carries the page token.
const char* const kHotListPath = "/xlive/web-interface/v1/second/getList";
// The live room's own requests, which the browser signs with the live page's web_location.
const char* const kRoomPaths[] = {
    "/xlive/web-room/v1/index/getInfoByRoom",
    "/xlive/web-room/v1/index/getDanmuInfo",
    "/xlive/web-room/v2/index/getRoomPlayInfo",
};
const char* const kSignedPaths[] = {
    kRoomPaths[0],
    kRoomPaths[1],
    kRoomPaths[2],
    kHotListPath,
};
const QString kWebLocation = QStringLiteral("444.8");

const QByteArray kLiveReferer = QByteArrayLiteral("https://live.bilibili.com/");

Json parsed(const QByteArray& body)
{
    return parseBoundedJson(body);
}

std::optional<int> answerCode(const QByteArray& body)
{
    const Json json = parsed(body);
    if (!json.is_object())
        return std::nullopt;
    const auto code = json.find("code");
    if (code == json.end() || !code->is_number_integer())
        return std::nullopt;
    return code->get<int>();
}

bool onlyCharacters(const QByteArray& text, int maxSize, bool (*allowed)(char))
{
    return !text.isEmpty() && text.size() <= maxSize && std::all_of(text.begin(), text.end(), allowed);
}

bool isCookieCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool isHostCharacter(char c)
{
    return isCookieCharacter(c) || c == '.';
}

bool isTokenCharacter(char c)
{
    return c > ' ' && c < 127 && c != '"' && c != '\\';
}

// A value of the form the web client makes: an upper-case UUID, five digits and "infoc".
QByteArray madeBuvid3()
{
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    const QByteArray digits = QByteArray::number(QRandomGenerator::global()->bounded(10000, 100000));
    return uuid + digits + "infoc";
}

// A value of the form the service hands out: an upper-case UUID, five digits, a nine-digit
// stamp of the hour and base64 text.
QByteArray madeBuvid4()
{
    const QByteArray uuid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    const QByteArray digits = QByteArray::number(QRandomGenerator::global()->bounded(10000, 100000));
    QByteArray noise(16, Qt::Uninitialized);
    for (char& c : noise)
        c = char(QRandomGenerator::global()->bounded(256));
    const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("0yyMMddHH")).toLatin1();
    return uuid + digits + '-' + stamp + '-' + noise.toBase64();
}

QByteArray buvidCookies(const Buvids& values)
{
    return "buvid3=" + values.buvid3 + "; buvid4=" + values.buvid4;
}

// Holds a mutex taken with tryLock until the scope ends.
class HeldLock
{
public:
    HeldLock(QMutex& mutex, int timeoutMs)
        : mutex(mutex)
        , held(mutex.tryLock(std::max(timeoutMs, 0)))
    { }
    ~HeldLock()
    {
        if (held)
            mutex.unlock();
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool isHeld() const { return held; }

private:
    QMutex& mutex;
    bool held;
};

} // namespace

ServiceSession& ServiceSession::instance()
{
    static ServiceSession session;
    return session;
}

Protocol ServiceSession::protocol() const
{
    return form.protocol();
}

bool ServiceSession::currentForm() const
{
    return form.current();
}

void ServiceSession::reset()
{
    form.reset();
    loginHeld.set(std::nullopt);
    QMutexLocker lock(&stateMutex);
    deviceCookies = {};
    keys = {};
    keysAge.invalidate();
    accessIdValue.clear();
    accessIdAge.invalidate();
    accessIdFailed.invalidate();
    accessIdLifetimeMs = kAccessIdLifetimeMs;
}

void ServiceSession::setAccessIdLifetimeMs(qint64 lifetimeMs)
{
    accessIdLifetimeMs = lifetimeMs;
}

bool ServiceSession::isRefusal(const HttpResult& result)
{
    if (result.status == kRiskStatus)
        return true;
    const std::optional<int> code = answerCode(result.body);
    return code && std::find(std::begin(kRiskCodes), std::end(kRiskCodes), *code) != std::end(kRiskCodes);
}

void ServiceSession::upgrade(const QUrl& url, const HttpResult& refused)
{
    const std::optional<int> code = answerCode(refused.body);
    moveToCurrentForm(
        url.path(), code ? QStringLiteral("code %1").arg(*code) : QStringLiteral("HTTP status %1").arg(refused.status));
}

bool ServiceSession::moveToCurrentForm(const QString& what, const QString& why)
{
    return form.moveToCurrent(what, why);
}

bool ServiceSession::streamRefused(const QUrl& url, int status, const QString& error)
{
    constexpr int kNotFromThePage = 403;
    if (status != kNotFromThePage)
        return false;
    return moveToCurrentForm(QStringLiteral("a stream from %1").arg(url.host()), error);
}

bool ServiceSession::classicJoinRefused(const QString& why)
{
    return moveToCurrentForm(QStringLiteral("the danmaku join"), why);
}

bool ServiceSession::playUrlFellShort(const QString& why)
{
    return moveToCurrentForm(QStringLiteral("the classic play address"), why);
}

Buvids ServiceSession::buvids(int timeoutMs, const std::atomic<bool>* keepGoing)
{
    const auto known = [this]() -> std::optional<Buvids> {
        QMutexLocker lock(&stateMutex);
        if (!deviceCookies.buvid3.isEmpty())
            return deviceCookies;
        return std::nullopt;
    };
    if (const auto values = known())
        return *values;
    Buvids fetched;
    HeldLock fetching(fetchMutex, timeoutMs);
    if (fetching.isHeld()) {
        if (const auto values = known())
            return *values; // another thread fetched them meanwhile
        const HttpResult answer
            = httpGetWith(fingerSpiUrl(), {{QByteArrayLiteral("User-Agent"), kBrowserAgent}}, timeoutMs, keepGoing);
        if (answer.ok)
            fetched = readFingerSpi(answer.body);
        // Each value the answer did not give usably is made here; the service takes one of that form.
        const auto missing = [&answer](const char* cookie, const char* field) {
            report(Severity::Handled,
                QStringLiteral("live service: no %1 from %2 (%3); using one made here")
                    .arg(QLatin1String(cookie), fingerSpiUrl().path(),
                        answer.ok ? QStringLiteral("no usable data.%1").arg(QLatin1String(field)) : answer.error));
        };
        if (fetched.buvid3.isEmpty()) {
            missing("buvid3", "b_3");
            fetched.buvid3 = madeBuvid3();
        }
        if (fetched.buvid4.isEmpty()) {
            if (answer.ok)
                missing("buvid4", "b_4"); // a failed answer was told of once already
            fetched.buvid4 = madeBuvid4();
        }
    } else {
        fetched = {madeBuvid3(), madeBuvid4()};
    }
    QMutexLocker lock(&stateMutex);
    if (deviceCookies.buvid3.isEmpty())
        deviceCookies = fetched;
    return deviceCookies;
}

QByteArray ServiceSession::buvid3(int timeoutMs, const std::atomic<bool>* keepGoing)
{
    return buvids(timeoutMs, keepGoing).buvid3;
}

std::optional<WbiKeys> ServiceSession::wbiKeys(int timeoutMs, const std::atomic<bool>* keepGoing)
{
    const auto fresh = [this]() -> std::optional<WbiKeys> {
        QMutexLocker lock(&stateMutex);
        if (keys.isValid() && keysAge.isValid() && keysAge.elapsed() < kKeyLifetimeMs)
            return keys;
        return std::nullopt;
    };
    if (const auto known = fresh())
        return known;
    HeldLock fetching(fetchMutex, timeoutMs);
    if (!fetching.isHeld())
        return std::nullopt;
    if (const auto known = fresh())
        return known;
    QByteArray cookies;
    std::optional<Login> sent;
    {
        QMutexLocker lock(&stateMutex);
        if (!deviceCookies.buvid3.isEmpty())
            cookies = buvidCookies(deviceCookies);
    }
    if (const std::optional<Login> now = loginHeld.get(); now && isAccountHost(navUrl())) {
        sent = now;
        cookies += (cookies.isEmpty() ? "" : "; ") + now->cookieHeader();
    }
    HttpHeaders headers {{QByteArrayLiteral("User-Agent"), kBrowserAgent}};
    if (!cookies.isEmpty())
        headers.append({QByteArrayLiteral("Cookie"), cookies});
    const HttpResult answer = httpGetWith(navUrl(), headers, timeoutMs, keepGoing);
    dropLoginIfRefused(navUrl(), answer, sent);
    const std::optional<WbiKeys> fetched = readWbiKeys(answer.body);
    if (!fetched) {
        report(Severity::Handled,
            QStringLiteral("live service: no signing keys from %1 (%2)")
                .arg(navUrl().path(), answer.ok ? QStringLiteral("no usable data.wbi_img") : answer.error));
        return std::nullopt;
    }
    QMutexLocker lock(&stateMutex);
    keys = *fetched;
    keysAge.start();
    return keys;
}

std::optional<QByteArray> ServiceSession::accessId(int parentAreaId, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    // The token while it is fresh; nothing at all for a while after a fetch that failed.
    const auto fresh = [this]() -> std::optional<std::optional<QByteArray>> {
        QMutexLocker lock(&stateMutex);
        if (!accessIdValue.isEmpty() && accessIdAge.isValid() && accessIdAge.elapsed() < accessIdLifetimeMs.load())
            return std::optional<QByteArray>(accessIdValue);
        if (accessIdFailed.isValid() && accessIdFailed.elapsed() < kAccessIdRetryMs)
            return std::optional<QByteArray>();
        return std::nullopt;
    };
    if (const auto known = fresh())
        return *known;
    HeldLock fetching(fetchMutex, timeoutMs);
    if (!fetching.isHeld())
        return std::nullopt;
    if (const auto known = fresh())
        return *known;
    // The page as a browser asks for it; its size and its whole time are bounded as well.
    const std::atomic<bool> always {true};
    const QUrl page = areaPageUrl(parentAreaId);
    const HttpResult answer
        = httpGetWhile(page, keepGoing ? *keepGoing : always, kBrowserAgent, timeoutMs, kMaxAreaPageBytes, timeoutMs);
    const std::optional<QByteArray> token = answer.ok ? readAccessId(answer.body) : std::nullopt;
    if (!token) {
        report(Severity::Handled,
            QStringLiteral("live service: no access_id from %1 (%2)")
                .arg(page.path(), answer.ok ? QStringLiteral("none in the page's render data") : answer.error));
        QMutexLocker lock(&stateMutex);
        accessIdFailed.start();
        return std::nullopt;
    }
    QMutexLocker lock(&stateMutex);
    accessIdValue = *token;
    accessIdAge.start();
    accessIdFailed.invalidate();
    return accessIdValue;
}

QUrl ServiceSession::signedIfWanted(const QUrl& url, int timeoutMs, const std::atomic<bool>* keepGoing, QString* error)
{
    const QString path = url.path();
    const bool wanted = std::any_of(std::begin(kSignedPaths), std::end(kSignedPaths),
        [&path](const char* signedPath) { return path.endsWith(QLatin1String(signedPath)); });
    if (!wanted)
        return url;
    const std::optional<WbiKeys> known = wbiKeys(timeoutMs, keepGoing);
    if (!known) {
        if (error)
            *error = QStringLiteral("no signing keys");
        return url; // sent unsigned; the service may still take it
    }
    const QUrlQuery query(url);
    QueryItems items;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        items.append({key, value});
    const bool roomRequest = std::any_of(std::begin(kRoomPaths), std::end(kRoomPaths),
        [&path](const char* roomPath) { return path.endsWith(QLatin1String(roomPath)); });
    if (roomRequest && !query.hasQueryItem(QStringLiteral("web_location")))
        items.append({QStringLiteral("web_location"), kWebLocation});
    if (path.endsWith(QLatin1String(kHotListPath))) {
        // Without the token the list is asked for all the same: its refusal brings a fresh one.
        const int area = query.queryItemValue(QStringLiteral("parent_area_id")).toInt();
        if (const std::optional<QByteArray> token = accessId(area, timeoutMs, keepGoing))
            items.append({QStringLiteral("w_webid"), QString::fromLatin1(*token)});
        else if (error)
            *error = QStringLiteral("no access_id");
    }
    QUrl signedUrl = url;
    signedUrl.setQuery(
        QString::fromLatin1(wbiSignedQuery(items, *known, QDateTime::currentSecsSinceEpoch())), QUrl::StrictMode);
    return signedUrl;
}

HttpHeaders ServiceSession::requestHeaders(const QUrl& url, bool current, const std::optional<Login>& account,
    int timeoutMs, const std::atomic<bool>* keepGoing)
{
    QByteArray cookies;
    HttpHeaders headers;
    if (current) {
        headers.append({QByteArrayLiteral("User-Agent"), kBrowserAgent});
        cookies = buvidCookies(buvids(timeoutMs, keepGoing));
    }
    if (account && isAccountHost(url))
        cookies += (cookies.isEmpty() ? "" : "; ") + account->cookieHeader();
    if (!cookies.isEmpty())
        headers.append({QByteArrayLiteral("Cookie"), cookies});
    return headers;
}

HttpResult ServiceSession::send(const QUrl& url, const QByteArray* body, bool current,
    const std::optional<Login>& account, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    // The classic requests are sent byte for byte as they always were, with the login's
    // cookie added when there is one.
    const HttpHeaders headers = requestHeaders(url, current, account, timeoutMs, keepGoing);
    const QUrl address = current ? signedIfWanted(url, timeoutMs, keepGoing, nullptr) : url;
    HttpResult result = body ? httpPostWith(address, *body, headers, timeoutMs, keepGoing)
                             : httpGetWith(address, headers, timeoutMs, keepGoing);
    dropLoginIfRefused(url, result, isAccountHost(url) ? account : std::nullopt);
    return result;
}

HttpResult ServiceSession::sendApi(
    const QUrl& url, const QByteArray* body, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    const bool current = currentForm();
    HttpResult result = send(url, body, current, login(), timeoutMs, keepGoing);
    if (!isRefusal(result) || protocol() == Protocol::Classic || (keepGoing && !keepGoing->load()))
        return result;
    if (current)
        dropKeys();
    else
        upgrade(url, result);
    return send(url, body, true, login(), timeoutMs, keepGoing);
}

HttpResult ServiceSession::apiGet(const QUrl& url, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    return sendApi(url, nullptr, timeoutMs, keepGoing);
}

HttpResult ServiceSession::apiPost(
    const QUrl& url, const QByteArray& body, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    return sendApi(url, &body, timeoutMs, keepGoing);
}

void ServiceSession::setLogin(const std::optional<Login>& login)
{
    loginHeld.set(login);
    if (login)
        form.moveForLogin();
}

std::optional<Login> ServiceSession::login() const
{
    return loginHeld.get();
}

bool ServiceSession::isAccountHost(const QUrl& url)
{
    return SessionLogin::isAccountHost(url);
}

void ServiceSession::dropLoginIfRefused(const QUrl& url, const HttpResult& answer, const std::optional<Login>& sent)
{
    constexpr int kNotLoggedIn = -101;
    if (!sent || answerCode(answer.body) != kNotLoggedIn)
        return;
    // Only the login that was refused: one given meanwhile stays.
    if (!loginHeld.dropIfStill(*sent))
        return;
    report(Severity::Handled,
        QStringLiteral("login: %1 answered that the account is not logged in (code -101); going on without the login")
            .arg(url.path()));
    emit loginHeld.watch().loginDropped();
}

std::optional<QrTicket> ServiceSession::requestQrTicket(const std::atomic<bool>& keepGoing, QString* error)
{
    const HttpResult answer = httpGetWith(
        qrGenerateUrl(), {{QByteArrayLiteral("User-Agent"), kBrowserAgent}}, kWorkerTimeoutMs, &keepGoing);
    std::optional<QrTicket> ticket = answer.ok ? readQrTicket(answer.body) : std::nullopt;
    if (!ticket && error)
        *error = answer.ok ? QStringLiteral("%1: no usable QR code in the answer").arg(qrGenerateUrl().path())
                           : answer.error;
    return ticket;
}

QrPoll ServiceSession::pollQrLogin(const QByteArray& key, const std::atomic<bool>& keepGoing)
{
    const QUrl url = qrPollUrl(key);
    const HttpResult answer
        = httpGetWith(url, {{QByteArrayLiteral("User-Agent"), kBrowserAgent}}, kWorkerTimeoutMs, &keepGoing);
    if (!answer.ok)
        return {};
    // Cookies count only from the login host itself, not from wherever a redirect led.
    const QString loginHost = url.host();
    const bool fromLoginHost = answer.url.host().compare(loginHost, Qt::CaseInsensitive) == 0;
    return readQrPoll(answer.body, fromLoginHost ? answer.cookies : QList<QNetworkCookie>(), loginHost);
}

NavLogin ServiceSession::checkLogin(const Login& login, const std::atomic<bool>& keepGoing)
{
    if (!isAccountHost(navUrl()))
        return {};
    const HttpResult answer = httpGetWith(navUrl(),
        {{QByteArrayLiteral("User-Agent"), kBrowserAgent}, {QByteArrayLiteral("Cookie"), login.cookieHeader()}},
        kWorkerTimeoutMs, &keepGoing);
    if (!answer.ok)
        return {};
    return readNavLogin(answer.body);
}

void ServiceSession::dropKeys()
{
    QMutexLocker lock(&stateMutex);
    keysAge.invalidate();
    accessIdAge.invalidate();
    accessIdFailed.invalidate();
}

std::optional<DanmakuRoute> ServiceSession::danmakuRoute(
    const QString& roomId, const QUrl& configured, const std::atomic<bool>& keepGoing, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<DanmakuRoute> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QUrl url = danmuInfoUrl(roomId);
    // The token is bound to the account it was asked with: the join names the same one.
    const std::optional<Login> viewer = isAccountHost(url) ? login() : std::nullopt;
    HttpResult answer = send(url, nullptr, true, viewer, kWorkerTimeoutMs, &keepGoing);
    if (isRefusal(answer) && keepGoing.load()) {
        dropKeys();
        answer = send(url, nullptr, true, viewer, kWorkerTimeoutMs, &keepGoing);
    }
    if (!answer.ok)
        return fail(answer.error);
    const Json json = parsed(answer.body);
    const Json* data = json.is_object() && json.contains("data") ? &json["data"] : nullptr;
    if (!data || !data->is_object() || !data->contains("token") || !(*data)["token"].is_string())
        return fail(QStringLiteral("%1: the answer holds no token (code %2)")
                        .arg(url.path())
                        .arg(answerCode(answer.body).value_or(0)));
    const QByteArray token = QByteArray::fromStdString((*data)["token"].get<std::string>());
    if (!onlyCharacters(token, 4096, isTokenCharacter))
        return fail(QStringLiteral("%1: the token is not plain text").arg(url.path()));

    DanmakuRoute route;
    route.address = configured;
    const bool secure = configured.scheme() == QLatin1String("wss");
    const char* portKey = secure ? "wss_port" : "ws_port";
    const auto hosts = data->find("host_list");
    if (hosts != data->end() && hosts->is_array()) {
        for (const Json& entry : *hosts) {
            if (!entry.is_object() || !entry.contains("host") || !entry["host"].is_string())
                continue;
            const QByteArray host = QByteArray::fromStdString(entry["host"].get<std::string>());
            const auto port = entry.find(portKey);
            if (!onlyCharacters(host, 253, isHostCharacter) || port == entry.end() || !port->is_number_integer())
                continue;
            const qint64 number = port->get<qint64>();
            if (number < 1 || number > 65535)
                continue;
            route.address.setHost(QString::fromLatin1(host));
            route.address.setPort(int(number));
            break;
        }
    }
    if (route.address.path().isEmpty())
        route.address.setPath(QStringLiteral("/sub"));

    Json join = Json::object();
    // A login dropped while the token was asked for gave a viewer's token without an account.
    const std::optional<Login> now = login();
    const bool asAccount = viewer && now && now->sessdata == viewer->sessdata;
    join["uid"] = asAccount ? viewer->uid() : 0;
    join["roomid"] = roomId.toLongLong();
    join["protover"] = 3;
    join["platform"] = "web";
    join["type"] = 2;
    join["buvid"] = buvid3(kWorkerTimeoutMs, &keepGoing).toStdString();
    join["key"] = token.toStdString();
    route.joinBody = QByteArray::fromStdString(join.dump());
    return route;
}

HttpHeaders ServiceSession::streamHeaders(bool current) const
{
    if (!current)
        return {{QByteArrayLiteral("User-Agent"), kStreamAgent}};
    return {{QByteArrayLiteral("User-Agent"), kBrowserAgent}, {QByteArrayLiteral("Referer"), kLiveReferer}};
}

} // namespace service
