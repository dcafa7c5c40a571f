#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>
#include <optional>

namespace service {

// A logged-in account: the four cookies the service's login sets, the token that renews them,
// and who it is. All of it is a secret except uid and name: it goes into no file, log line or
// standard output, only into the system keyring (see the app's LoginStore) and the Cookie
// header of requests to the service's own API and login hosts (see ServiceSession).
struct Login
{
    QByteArray sessdata; // SESSDATA
    QByteArray biliJct; // bili_jct
    QByteArray dedeUserId; // DedeUserID: the account's uid as digits
    QByteArray dedeUserIdMd5; // DedeUserID__ckMd5
    QByteArray refreshToken;
    QString name; // the account's name as the service gives it; empty until known

    qint64 uid() const { return dedeUserId.toLongLong(); }
    // "SESSDATA=…; bili_jct=…; DedeUserID=…; DedeUserID__ckMd5=…"
    QByteArray cookieHeader() const;
};

// What a login from outside may hold; longer values are refused.
constexpr int kMaxCookieValueBytes = 1024;
constexpr int kMaxRefreshTokenBytes = 256;
constexpr int kMaxAccountNameChars = 64;

// The cookie-octets of RFC 6265: no blank, quote, comma, semicolon or backslash, nothing outside ASCII.
bool isCookieValue(const QByteArray& value, int maxBytes = kMaxCookieValueBytes);

// The name as the program shows it: control characters dropped, cut to kMaxAccountNameChars.
QString accountName(const QString& outsideText);

// The QR code the login page shows: the address to draw and the key to poll with.
struct QrTicket
{
    QString url;
    QByteArray key;
};

// data.url (an http(s) address of at most 1024 bytes) and data.qrcode_key (1 to 128 letters and
// digits) of a qrcode/generate answer; nothing for any other answer.
std::optional<QrTicket> readQrTicket(const QByteArray& answer);

enum class QrState {
    Waiting, // not scanned yet (86101)
    Scanned, // scanned, not confirmed on the phone yet (86090)
    Expired, // expired or used up (86038)
    Confirmed, // logged in (0)
    Unknown, // an answer that says none of these: asked again at the next poll
};

struct QrPoll
{
    QrState state = QrState::Unknown;
    std::optional<Login> login; // with Confirmed only; its name is not known yet
};

// A qrcode/poll answer. A confirmed login takes its cookies from cookies, the cookies the
// login host set on that answer: all four must be there with values of the right form, and a
// cookie whose Domain attribute is not the login host or a parent of it with at least two
// labels spoils the whole answer (Confirmed without a login). cookies from any other host must
// never be handed in.
QrPoll readQrPoll(const QByteArray& answer, const QList<QNetworkCookie>& cookies, const QString& loginHost);

// What the nav request says of the cookie it was sent with.
struct NavLogin
{
    enum State { LoggedIn, LoggedOut, Unknown } state = Unknown;
    QString name;
    qint64 uid = 0;
};

// LoggedIn: code 0 with data.isLogin true (name and uid from data.uname and data.mid); LoggedOut:
// code -101, or data.isLogin false; Unknown otherwise (an answer that tells nothing either way).
NavLogin readNavLogin(const QByteArray& answer);

// The login as the keyring keeps it (JSON), and read back; nothing for text that is not a whole,
// well-formed login.
QByteArray keptLogin(const Login& login);
std::optional<Login> readKeptLogin(const QByteArray& text);

} // namespace service

Q_DECLARE_METATYPE(service::Login)
