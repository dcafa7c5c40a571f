#pragma once

#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Login.h"
#include "service/ProtocolForm.h"
#include "service/SessionLogin.h"
#include "service/Wbi.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <optional>

namespace service {

// Where a danmaku client connects in today's form, and what it joins with.
struct DanmakuRoute
{
    QUrl address;
    QByteArray joinBody;
};

// What today's live service wants beyond the classic requests, in one place: the buvid3 and
// buvid4 cookies, the WBI keys with their refresh, the hot lists' page token (w_webid) with its
// refresh, a desktop browser's User-Agent (kBrowserAgent of Agents.h) for API requests,
// the danmaku token request and join body, the headers stream hosts want, and which form this
// run speaks (held by a ProtocolForm), and the account's login (held by a SessionLogin). Only
// the session decides the form: API requests, stream downloads and danmaku joins all ask it,
// and tell it when the service refused the classic form. One object per run, used from the GUI
// thread and from every worker: its state sits behind mutexes and an atomic flag, and no
// network wait is made while a mutex is held (a fetch of the cookie or keys is guarded by a
// lock of its own that a caller waits for no longer than its own time-out).
class ServiceSession
{
public:
    static ServiceSession& instance();

    // The protocol comes from Endpoints::current().protocol at every call.
    Protocol protocol() const;
    // Whether API requests go in today's form now (always with "current", never with
    // "classic", after the first refusal with "auto").
    bool currentForm() const;

    // An API GET or POST under the upgrade rule: in the classic form it is sent as it
    // always was; an answer of HTTP 412, or code -352 or -412, moves the run to today's
    // form ("auto" only) and the request is repeated once. In today's form it carries the
    // cookie and the browser agent, and the addresses that want it are signed (getInfoByRoom,
    // getDanmuInfo, and getList, which also carries the area page's access_id as w_webid); a
    // -352 there makes the keys and the page token be fetched again, and the request is
    // repeated once.
    HttpResult apiGet(const QUrl& url, int timeoutMs = kWorkerTimeoutMs, const std::atomic<bool>* keepGoing = nullptr);
    HttpResult apiPost(const QUrl& url, const QByteArray& body, int timeoutMs = kWorkerTimeoutMs,
        const std::atomic<bool>* keepGoing = nullptr);

    // Asks getDanmuInfo for the room's token and hosts; the address keeps the scheme and
    // path of configured and takes the first usable host with the port of that scheme
    // (configured itself when no host is usable). Nothing, and the reason in error, when
    // the answer holds no token.
    std::optional<DanmakuRoute> danmakuRoute(
        const QString& roomId, const QUrl& configured, const std::atomic<bool>& keepGoing, QString* error = nullptr);

    // The headers a stream download is asked with: in the classic form the stream agent; in
    // today's, the browser agent and the live page as Referer. Stream hosts take no cookie.
    HttpHeaders streamHeaders(bool current) const;

    // A stream host answered a download asked in the classic form with this HTTP status (error
    // says more). A 403 is what today's hosts answer a download that does not come from the
    // live page: it moves an "auto" run to today's form. True when the download is to be asked
    // again, once, in today's form.
    bool streamRefused(const QUrl& url, int status, const QString& error);

    // The danmaku server did not take a join in the classic form (it closed the connection, or
    // did not answer in time; why says which). Moves an "auto" run to today's form; true when
    // the join is to be made again in today's form.
    bool classicJoinRefused(const QString& why);

    // The classic play address (playUrl) fell short: it gave less than the quality asked, or
    // no stream this program can play (why says which). Moves an "auto" run to today's form;
    // true when the play info is to be asked in today's form now.
    bool playUrlFellShort(const QString& why);

    // The account this run is logged in with; none for a viewer who is not logged in. Its cookie
    // goes with every API request to an account host (isAccountHost), in either form, and with
    // no other request; a danmaku join in today's form carries its uid. Logging in moves an
    // "auto" run to today's form: the classic join cannot carry an account.
    void setLogin(const std::optional<Login>& login);
    std::optional<Login> login() const;
    // Whether url is on the origin (scheme, host and port) of the liveApi, mainApi or passport
    // endpoint: the endpoints the login was made with, since it is kept by the passport's.
    static bool isAccountHost(const QUrl& url);
    // An account request answered -101 (not logged in): the session drops the login it was sent
    // with, says so in one line, and the watch tells it.
    LoginWatch& loginWatch() { return loginHeld.watch(); }

    // The QR login (see Login.h), each request bounded like every other: a new code; how far
    // the code with key has come (a confirmed login is read from the cookies the login host set
    // on that answer, and from no other host's); and what nav says of login's cookie.
    std::optional<QrTicket> requestQrTicket(const std::atomic<bool>& keepGoing, QString* error = nullptr);
    QrPoll pollQrLogin(const QByteArray& key, const std::atomic<bool>& keepGoing);
    NavLogin checkLogin(const Login& login, const std::atomic<bool>& keepGoing);

    // The buvid3 and buvid4 values of this run: fetched once from finger/spi, each made here
    // when that does not give it (the service takes values of the same form). Both go as
    // cookies with every request in today's form: signed danmaku-info requests without both
    // are refused.
    Buvids buvids(int timeoutMs = kWorkerTimeoutMs, const std::atomic<bool>* keepGoing = nullptr);
    QByteArray buvid3(int timeoutMs = kWorkerTimeoutMs, const std::atomic<bool>* keepGoing = nullptr);

    // Starts over as a fresh run would: classic form, no login, no cookie, no keys, no page token, the
    // token's usual lifetime. For tests.
    void reset();
    // How long a page token is used before it is fetched again. For tests.
    void setAccessIdLifetimeMs(qint64 lifetimeMs);

    // Whether the service took the request for a robot's: HTTP 412, or code -352 or -412.
    static bool isRefusal(const HttpResult& result);

    static constexpr qint64 kKeyLifetimeMs = 12LL * 60 * 60 * 1000;
    static constexpr qint64 kAccessIdLifetimeMs = 60LL * 60 * 1000;
    // After a page that gave no token, the lists go without one for this long (unless refused).
    static constexpr qint64 kAccessIdRetryMs = 60LL * 1000;

private:
    ServiceSession() = default;

    void upgrade(const QUrl& url, const HttpResult& refused);
    // Moves an "auto" run to today's form (told once); whether the run speaks it now.
    bool moveToCurrentForm(const QString& what, const QString& why);
    QUrl signedIfWanted(const QUrl& url, int timeoutMs, const std::atomic<bool>* keepGoing, QString* error);
    std::optional<WbiKeys> wbiKeys(int timeoutMs, const std::atomic<bool>* keepGoing);
    std::optional<QByteArray> accessId(int parentAreaId, int timeoutMs, const std::atomic<bool>* keepGoing);
    // Drops the keys and the page token: both are fetched again for the next signed request.
    void dropKeys();
    // The headers of a request to url: in today's form the browser agent and the buvid cookies;
    // the login's cookie when account is given and url is on an account host.
    HttpHeaders requestHeaders(const QUrl& url, bool current, const std::optional<Login>& account, int timeoutMs,
        const std::atomic<bool>* keepGoing);
    HttpResult send(const QUrl& url, const QByteArray* body, bool current, const std::optional<Login>& account,
        int timeoutMs, const std::atomic<bool>* keepGoing);
    HttpResult sendApi(const QUrl& url, const QByteArray* body, int timeoutMs, const std::atomic<bool>* keepGoing);
    // Drops sent when the answer says it is not logged in (code -101).
    void dropLoginIfRefused(const QUrl& url, const HttpResult& answer, const std::optional<Login>& sent);

    ProtocolForm form;
    mutable QMutex stateMutex; // guards the fields below
    Buvids deviceCookies; // empty until fetched or made
    WbiKeys keys;
    QElapsedTimer keysAge; // invalid while there are no keys
    QByteArray accessIdValue;
    QElapsedTimer accessIdAge; // invalid while there is no page token
    QElapsedTimer accessIdFailed; // since the last fetch that gave none; invalid after one that did
    std::atomic<qint64> accessIdLifetimeMs {kAccessIdLifetimeMs};
    QMutex fetchMutex; // one fetch of the cookie, the keys or the page token at a time
    SessionLogin loginHeld;
};

} // namespace service
