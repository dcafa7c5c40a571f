#pragma once

#include "HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace livesim {

class SimState;
using Json = nlohmann::ordered_json;

// The service's web QR login and the sessions it hands out: QR keys that a test scans and
// confirms through the control endpoint, the SESSDATA cookies of the logins they end in, and
// the one account every login is ("account" in the scenario; uid 4242, "登录测试" by default).
// With "account" in the scenario the service also treats everyone without a valid SESSDATA as
// a guest: capped qualities, masked names in the danmaku. Part of the simulator's state; lives
// on its one thread.
class LoginModel
{
public:
    explicit LoginModel(SimState& state);

    // GET /x/passport-login/web/qrcode/generate: a fresh key and the address its QR code holds.
    QByteArray generate();
    // GET /x/passport-login/web/qrcode/poll: where the key stands; a confirmed key hands out a
    // session once, with its four cookies in setCookies (Set-Cookie values) for domain: the
    // parent of the host asked, as the service's login host sets them for its whole site (the
    // host itself for an address or a one-label name, which have no parent to share).
    QByteArray poll(const QString& key, const QByteArray& domain, QList<QByteArray>* setCookies);
    // The Domain attribute a login asked of hostHeader (a Host header, port or not) gets.
    static QByteArray cookieDomain(const QByteArray& hostHeader);

    // POST /_sim/login/scan, /confirm, /expire with {"key": ..} (the newest key without one):
    // 200, 400 for a body that is not such an object, 404 for no such key or one past use.
    enum class Mark { Scan, Confirm, Expire };
    int mark(Mark mark, const QByteArray& body);
    // POST /_sim/login/revoke: no session handed out so far counts as logged in any more.
    void revoke();
    // GET /_sim/login: {"keys": [{key, url, state}], "sessions": [{sessdata, uid, valid}]}.
    Json overview();

    // Whether the scenario has an account: guests then get capped qualities and masked names.
    bool accountModelOn() const;
    // The account every login is, as the nav answer's data gives it: mid, uname, face.
    Json account() const;
    // The uid of the valid session whose SESSDATA the request carries; 0 for a guest.
    qint64 sessionUid(const HttpRequest& request) const;
    // The quality a guest is capped at ("guestQualityCap"; 250 with the account model on, no
    // cap without it), or 0 when this request is not capped (no cap, or a valid session).
    int guestQualityCap(const HttpRequest& request) const;

private:
    enum class KeyState { Waiting, Scanned, Confirmed, Expired, Used };
    struct QrKey
    {
        QString key;
        qint64 createdMs = 0;
        KeyState state = KeyState::Waiting;
    };
    struct Session
    {
        QByteArray sessdata;
        qint64 uid = 0;
        bool valid = true;
    };

    // The key's state now: a key not used up within the lifetime has expired.
    KeyState stateOf(const QrKey& key) const;
    QrKey* findKey(const QString& key);
    QString scanUrl(const QString& key) const;
    QByteArray confirmed(const QByteArray& domain, QList<QByteArray>* setCookies);

    SimState& m_state;
    QList<QrKey> m_keys; // oldest first, at most kMaxKeys
    QList<Session> m_sessions;
};

// Readers of what clients send, kept apart so that the fuzz target reaches them.
namespace login {

// The value of the first SESSDATA cookie among these Cookie header values; empty when none.
QByteArray sessdataOf(const QList<QByteArray>& cookieHeaders);
// Whether any Cookie header holds "SESSDATA=" (whatever its value).
bool carriesSessdata(const HttpRequest& request);
// "小明" → "小***": what a guest sees of another viewer's name.
QString maskedName(const QString& name);
// Whether a request to this (decoded) path has no business carrying the login cookie: stream
// addresses, list pages, pictures and room or area pages. API addresses may carry it.
bool isLeakPath(const QString& path);
// The HTTP entries of the log that carried SESSDATA to such a path: [{method, path, timeMs}].
Json leaks(const Json& log);

// What a danmaku join claims: its room, key and uid (0 when it names none).
struct JoinClaim
{
    QString room;
    QString key;
    qint64 uid = 0;
};
JoinClaim joinClaim(const QByteArray& joinBody);

} // namespace login

} // namespace livesim
