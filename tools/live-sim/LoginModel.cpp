/*
 * Runs the simulated QR login and the sessions it ends in. generate makes a random key kept in
 * m_keys, and mark, driven by the control endpoint, moves a key from waiting to scanned or
 * confirmed, or to expired. poll reports a key's state; on a confirmed key it marks it used and
 * calls confirmed, which records a Session and builds the cookies and the login address.
 * Time-based expiry is worked out in stateOf from the simulator clock, not stored. sessionUid,
 * guestQualityCap and revoke read or change the recorded sessions, while the login namespace holds
 * stateless readers of cookies, paths, log entries and join bodies.
 */
#include "LoginModel.h"

#include "SimState.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace livesim {

namespace {

// 180 s by default; stateOf reads the scenario's "qrLifetimeMs" on each call, so this applies only
// when that is absent.
constexpr qint64 kQrLifetimeMs = 180000;
// Used when the account's uid text is missing, zero, negative or not a number.
constexpr qint64 kDefaultUid = 4242;
// The cap used when the account model is on and the scenario gives no numeric "guestQualityCap".
constexpr int kDefaultGuestCap = 250;
// Keys nobody polls any more are forgotten past this many; a forgotten key has expired.
constexpr int kMaxKeys = 256;
// How long a login lasts, as the service's cookies say (about half a year).
constexpr qint64 kSessionSeconds = 15551000;

const char* const kNotScanned = "未扫码";
const char* const kScanned = "二维码已扫码未确认";
const char* const kExpired = "二维码已失效";

// Each round adds exactly 16 lowercase digits, because rightJustified pads short numbers with
// leading zeros, and left trims the surplus: for 5 digits, one round of 16 is made and the first 5
// are kept.
QByteArray randomHex(int digits)
{
    QByteArray hex;
    while (hex.size() < digits)
        hex += QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    return hex.left(digits);
}

QByteArray dump(const Json& json)
{
    return QByteArray::fromStdString(json.dump());
}

// The C locale keeps the day and month names in English whatever the system locale is, as the
// cookie Expires attribute needs.
QByteArray httpDate(const QDateTime& when)
{
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// The outer code is always 0; the poll's outcome is data.code, and url and refresh_token stay
// empty strings except on a completed login.
QByteArray pollAnswer(int code, const char* message, const QByteArray& url = {}, const QByteArray& refreshToken = {})
{
    Json data = Json::object();
    data["url"] = url.toStdString();
    data["refresh_token"] = refreshToken.toStdString();
    data["timestamp"] = QDateTime::currentMSecsSinceEpoch();
    data["code"] = code;
    data["message"] = message;
    return dump(Json::object({{"code", 0}, {"message", "0"}, {"ttl", 1}, {"data", data}}));
}

// Indexed by KeyState's order, so this list must stay in step with the enum.
const char* stateName(int state)
{
    static const char* const names[] = {"waiting", "scanned", "confirmed", "expired", "used"};
    return names[state];
}

} // namespace

LoginModel::LoginModel(SimState& state)
    : m_state(state)
{ }

bool LoginModel::accountModelOn() const
{
    // An "account" key set to null counts as no account.
    const auto account = m_state.scenario().find("account");
    return account != m_state.scenario().end() && !account->is_null();
}

Json LoginModel::account() const
{
    const Json account = m_state.scenario().value("account", Json::object());
    const QString uidText = jsonText(account, "uid");
    const qint64 uid = uidText.toLongLong() > 0 ? uidText.toLongLong() : kDefaultUid;
    Json user = Json::object();
    user["mid"] = uid;
    user["uname"] = jsonText(account, "uname", QStringLiteral("登录测试")).toStdString();
    // The default picture is built from the uid, e.g. uid 4242 gives httpBase +
    // "/images/face/4242.png".
    user["face"]
        = jsonText(account, "face", m_state.httpBase + QStringLiteral("/images/face/%1.png").arg(uid)).toStdString();
    return user;
}

LoginModel::KeyState LoginModel::stateOf(const QrKey& key) const
{
    // Used and Expired are final, so the clock is not consulted for them.
    if (key.state == KeyState::Used || key.state == KeyState::Expired)
        return key.state;
    // Counted from the key's making with the lifetime in force now, so that a test can shorten it.
    const qint64 lifetime = jsonInt(m_state.scenario(), "qrLifetimeMs", kQrLifetimeMs);
    // For a key made at 1000 ms with the default lifetime, it reads as expired from 181000 ms on;
    // the stored state is left unchanged.
    return m_state.nowMs() - key.createdMs >= lifetime ? KeyState::Expired : key.state;
}

LoginModel::QrKey* LoginModel::findKey(const QString& key)
{
    for (QrKey& candidate : m_keys) {
        if (candidate.key == key)
            return &candidate;
    }
    return nullptr;
}

QString LoginModel::scanUrl(const QString& key) const
{
    return m_state.httpBase + QStringLiteral("/h5/login/scan?qrcode_key=") + key;
}

QByteArray LoginModel::generate()
{
    QrKey key;
    key.key = QString::fromLatin1(randomHex(32));
    key.createdMs = m_state.nowMs();
    m_keys.append(key);
    // A dropped key is no longer found, so poll answers it as expired.
    while (m_keys.size() > kMaxKeys)
        m_keys.removeFirst();
    Json data = Json::object({{"url", scanUrl(key.key).toStdString()}, {"qrcode_key", key.key.toStdString()}});
    return dump(Json::object({{"code", 0}, {"message", "0"}, {"ttl", 1}, {"data", data}}));
}

QByteArray LoginModel::cookieDomain(const QByteArray& hostHeader)
{
    QByteArray host = hostHeader.trimmed().toLower();
    if (host.startsWith('[')) // an IPv6 address
        return host.left(host.indexOf(']') + 1);
    if (host.contains(':'))
        host = host.left(host.indexOf(':'));
    const QList<QByteArray> labels = host.split('.');
    const bool address = !host.isEmpty()
        && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (address || labels.size() <= 2)
        return host;
    // Drops only the first label and its dot: "a.b.c.d" gives "b.c.d".
    return host.mid(labels.first().size() + 1);
}

QByteArray LoginModel::poll(const QString& asked, const QByteArray& domain, QList<QByteArray>* setCookies)
{
    // An empty or unknown key takes the expired branch, the same as a real expired key.
    QrKey* key = asked.isEmpty() ? nullptr : findKey(asked);
    switch (key ? stateOf(*key) : KeyState::Expired) {
    case KeyState::Waiting:
        return pollAnswer(86101, kNotScanned);
    case KeyState::Scanned:
        return pollAnswer(86090, kScanned);
    case KeyState::Confirmed:
        // The login is handed out once; the key is used up by it.
        key->state = KeyState::Used;
        return confirmed(domain, setCookies);
    case KeyState::Expired:
    case KeyState::Used:
        break;
    }
    return pollAnswer(86038, kExpired);
}

QByteArray LoginModel::confirmed(const QByteArray& domain, QList<QByteArray>* setCookies)
{
    // The uid always comes from account(), so every session belongs to the scenario's one account.
    const qint64 uid = account()["mid"].get<qint64>();
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(kSessionSeconds);
    // Shaped as the service's: commas and a star in it, the commas percent-encoded.
    const QByteArray sessdata = randomHex(8) + "%2C" + QByteArray::number(expires.toSecsSinceEpoch()) + "%2C"
        + randomHex(5) + '*' + randomHex(2);
    const QByteArray biliJct = randomHex(32);
    const QByteArray uidText = QByteArray::number(uid);
    // The first 16 hex digits of the MD5 of the uid's decimal text.
    const QByteArray ckMd5 = QCryptographicHash::hash(uidText, QCryptographicHash::Md5).toHex().left(16);
    // Recorded as valid; sessionUid matches it byte for byte against a request's SESSDATA.
    m_sessions.append({sessdata, uid, true});

    // All four cookies share these attributes; only SESSDATA adds HttpOnly and Secure.
    const QByteArray attributes = "; Path=/; Domain=" + domain + "; Expires=" + httpDate(expires);
    // With a null setCookies the session is still recorded and the address still returned.
    if (setCookies) {
        *setCookies = {"SESSDATA=" + sessdata + attributes + "; HttpOnly; Secure", "bili_jct=" + biliJct + attributes,
            "DedeUserID=" + uidText + attributes, "DedeUserID__ckMd5=" + ckMd5 + attributes};
    }
    const QByteArray url = "https://passport.biligame.com/x/passport-login/web/crossDomain?DedeUserID=" + uidText
        + "&DedeUserID__ckMd5=" + ckMd5 + "&Expires=" + QByteArray::number(kSessionSeconds) + "&SESSDATA=" + sessdata
        + "&bili_jct=" + biliJct + "&gourl=https%3A%2F%2Fwww.bilibili.com";
    // The refresh token is random and is not recorded anywhere.
    return pollAnswer(0, "", url, randomHex(32));
}

// An empty or whitespace body stands for {}, so the newest key is used. Invalid JSON parses
// without throwing to a non-object and gets 400.
int LoginModel::mark(Mark mark, const QByteArray& body)
{
    Json request = Json::object();
    if (!body.trimmed().isEmpty())
        request = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!request.is_object())
        return 400;
    QrKey* key = nullptr;
    if (request.contains("key")) {
        if (!request["key"].is_string())
            return 400;
        key = findKey(QString::fromStdString(request["key"].get<std::string>()));
    } else if (!m_keys.isEmpty()) {
        key = &m_keys.last();
    }
    if (!key)
        return 404;
    const KeyState now = stateOf(*key);
    if (mark == Mark::Expire) {
        // Expiring an already expired or used key still answers 200; a used key keeps its state.
        if (now != KeyState::Used)
            key->state = KeyState::Expired;
        return 200;
    }
    if (now == KeyState::Expired || now == KeyState::Used)
        return 404;
    // Confirm works straight from waiting without a scan, while a scan of a scanned or confirmed
    // key changes nothing.
    if (mark == Mark::Confirm)
        key->state = KeyState::Confirmed;
    else if (now == KeyState::Waiting)
        key->state = KeyState::Scanned;
    return 200;
}

void LoginModel::revoke()
{
    // Sessions stay in the list, so overview still shows them, now marked not valid.
    for (Session& session : m_sessions)
        session.valid = false;
}

Json LoginModel::overview()
{
    Json keys = Json::array();
    // States come through stateOf, so keys past their lifetime show as "expired".
    for (const QrKey& key : m_keys) {
        keys.push_back(Json::object({{"key", key.key.toStdString()}, {"url", scanUrl(key.key).toStdString()},
            {"state", stateName(int(stateOf(key)))}}));
    }
    Json sessions = Json::array();
    for (const Session& session : m_sessions) {
        sessions.push_back(Json::object(
            {{"sessdata", session.sessdata.toStdString()}, {"uid", session.uid}, {"valid", session.valid}}));
    }
    return Json::object({{"keys", keys}, {"sessions", sessions}});
}

qint64 LoginModel::sessionUid(const HttpRequest& request) const
{
    // Only the first SESSDATA cookie counts; a request with none is a guest.
    const QByteArray sessdata = login::sessdataOf(request.headerValues("Cookie"));
    if (sessdata.isEmpty())
        return 0;
    for (const Session& session : m_sessions) {
        if (session.valid && session.sessdata == sessdata)
            return session.uid;
    }
    return 0;
}

int LoginModel::guestQualityCap(const HttpRequest& request) const
{
    const Json& scenario = m_state.scenario();
    const auto given = scenario.find("guestQualityCap");
    const bool set = given != scenario.end() && given->is_number();
    // A "guestQualityCap" that is not a number, such as a string, counts as unset.
    const qint64 cap = set ? jsonInt(scenario, "guestQualityCap") : accountModelOn() ? kDefaultGuestCap : 0;
    // A zero or negative cap means no cap, and a request with a valid session is never capped.
    if (cap <= 0 || sessionUid(request) != 0)
        return 0;
    // Clamped so that a very large cap still fits in an int.
    return int(qMin<qint64>(cap, 1 << 30));
}

namespace login {

QByteArray sessdataOf(const QList<QByteArray>& cookieHeaders)
{
    for (const QByteArray& header : cookieHeaders) {
        for (const QByteArray& cookie : header.split(';')) {
            const QByteArray trimmed = cookie.trimmed();
            if (trimmed.startsWith("SESSDATA="))
                return trimmed.mid(9);
        }
    }
    return {};
}

bool carriesSessdata(const HttpRequest& request)
{
    for (const QByteArray& header : request.headerValues("Cookie")) {
        for (const QByteArray& cookie : header.split(';')) {
            // Unlike sessdataOf, this is true even when the value is empty.
            if (cookie.trimmed().startsWith("SESSDATA="))
                return true;
        }
    }
    return false;
}

QString maskedName(const QString& name)
{
    // Keeps a surrogate pair whole, so a name starting with a character outside the BMP is not cut
    // in half; an empty name gives just "***".
    const int first = name.size() > 1 && name.at(0).isHighSurrogate() && name.at(1).isLowSurrogate() ? 2 : 1;
    return name.left(first) + QStringLiteral("***");
}

bool isLeakPath(const QString& path)
{
    for (const char* prefix : {"/stream/", "/live-bvc/", "/hls/", "/pages/", "/images/", "/bfs/"}) {
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    }
    // Under /room/ only /room/v1/…, /room/v2/… are the API; the rest are room and area pages.
    static const QRegularExpression api(QStringLiteral("^/room/v[0-9]+/"));
    static const QRegularExpression bareRoom(QStringLiteral("^/[0-9]+$"));
    // For example, "/room/v1/Room/get_info" is API and gives false, while "/room/123" and "/12345"
    // give true.
    if (path.startsWith(QLatin1String("/room/")))
        return !api.match(path).hasMatch();
    return bareRoom.match(path).hasMatch();
}

Json leaks(const Json& log)
{
    Json found = Json::array();
    for (const Json& entry : log) {
        // Only object entries of kind "http" whose "sessdata" is the boolean true are reported.
        if (!entry.is_object() || jsonText(entry, "kind") != QLatin1String("http"))
            continue;
        const auto carried = entry.find("sessdata");
        if (carried == entry.end() || !carried->is_boolean() || !carried->get<bool>())
            continue;
        const QString path = jsonText(entry, "path");
        // The path is decoded for the check but reported as it was logged; a missing timeMs is
        // reported as null.
        if (!isLeakPath(QUrl::fromPercentEncoding(path.toUtf8())))
            continue;
        found.push_back(Json::object({{"method", jsonText(entry, "method").toStdString()}, {"path", path.toStdString()},
            {"timeMs", entry.value("timeMs", Json())}}));
    }
    return found;
}

JoinClaim joinClaim(const QByteArray& joinBody)
{
    JoinClaim claim;
    // Invalid JSON parses without throwing and yields an empty claim with uid 0.
    const Json join = Json::parse(joinBody.constData(), joinBody.constData() + joinBody.size(), nullptr, false);
    if (!join.is_object())
        return claim;
    claim.room = idText(join.value("roomid", Json()));
    if (join.contains("key") && join["key"].is_string())
        claim.key = QString::fromStdString(join["key"].get<std::string>());
    // A uid whose text is not a number gives 0, the same as one not given.
    claim.uid = idText(join.value("uid", Json())).toLongLong();
    return claim;
}

} // namespace login

} // namespace livesim
