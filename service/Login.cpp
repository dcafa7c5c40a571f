/*
 * Turns the service's login answers into Login values and keeps them in a form the keyring can
 * store. readQrTicket reads the QR code to show, readQrPoll reads each poll and, once one is
 * confirmed, builds a Login from the cookies the login host set, and readNavLogin says whether a
 * cookie is still logged in. keptLogin and readKeptLogin store a Login as JSON and read it back.
 * Every Login that leaves this file has passed wellFormed, so a value of the wrong form yields no
 * login at all. The lookup helpers return null or nothing on a wrong type rather than throwing.
 */
#include "service/Login.h"

#include "service/BoundedJson.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace service {

namespace {

using Json = nlohmann::ordered_json;

// Answers with a longer url or key are refused outright.
constexpr int kMaxQrUrlBytes = 1024;
constexpr int kMaxQrKeyBytes = 128;

// The service's poll codes.
constexpr int kQrConfirmed = 0;
constexpr int kQrExpired = 86038;
constexpr int kQrScanned = 86090;
constexpr int kQrWaiting = 86101;
// Seen only as the top-level code of a nav answer, where it means LoggedOut even when there is no
// data.
constexpr int kNotLoggedIn = -101;

bool isCookieOctet(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // 0x21 to 0x7E leaves out blanks, control characters, DEL and every non-ASCII byte, because
    // those read as 0x80 or above once unsigned.
    return u >= 0x21 && u <= 0x7E && c != '"' && c != ',' && c != ';' && c != '\\';
}

bool isAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigits(const QByteArray& text)
{
    // At most 20 digits, which still allows values beyond qint64; uid() then gives 0, so
    // wellFormed rejects "99999999999999999999" through its uid() > 0 test.
    return !text.isEmpty() && text.size() <= 20
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isToken(const QByteArray& text, int maxBytes)
{
    return !text.isEmpty() && text.size() <= maxBytes && std::all_of(text.begin(), text.end(), isAlphanumeric);
}

const Json* member(const Json& object, const char* key)
{
    // Gives null for a non-object, so callers can look up members of an absent or malformed data
    // without checking it first.
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QByteArray> text(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QByteArray::fromStdString(value->get<std::string>());
}

// Text as it came, NUL characters included (QString::fromUtf8 of a QByteArray stops at the first).
QString wholeText(const QByteArray& utf8)
{
    return QString::fromUtf8(utf8.constData(), utf8.size());
}

std::optional<qint64> integer(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<qint64>();
}

// Whether a cookie's Domain attribute keeps it within the login host: none, the host itself, or a
// parent of it that is not a bare top-level name.
bool domainWithin(const QNetworkCookie& cookie, const QString& loginHost)
{
    // With login host "passport.example.com", the domain ".example.com" becomes "example.com" and
    // passes. "com" has no dot and fails, and "badexample.com" fails because the host does not end
    // with ".badexample.com".
    QString domain = cookie.domain().toLower();
    while (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    if (domain.isEmpty())
        return true;
    const QString host = loginHost.toLower();
    if (domain == host)
        return true;
    return domain.contains(QLatin1Char('.')) && host.endsWith(QLatin1Char('.') + domain);
}

bool wellFormed(const Login& login)
{
    // The refresh token may be empty; the other four fields must all be present. SESSDATA may hold
    // any cookie octet, while the others must be letters and digits.
    return isCookieValue(login.sessdata) && isToken(login.biliJct, kMaxCookieValueBytes) && isDigits(login.dedeUserId)
        && login.uid() > 0 && isToken(login.dedeUserIdMd5, kMaxCookieValueBytes)
        && (login.refreshToken.isEmpty() || isToken(login.refreshToken, kMaxRefreshTokenBytes));
}

} // namespace

QByteArray Login::cookieHeader() const
{
    // Values are joined with no quoting or escaping, so they must already have passed wellFormed.
    return "SESSDATA=" + sessdata + "; bili_jct=" + biliJct + "; DedeUserID=" + dedeUserId
        + "; DedeUserID__ckMd5=" + dedeUserIdMd5;
}

bool isCookieValue(const QByteArray& value, int maxBytes)
{
    return !value.isEmpty() && value.size() <= maxBytes && std::all_of(value.begin(), value.end(), isCookieOctet);
}

QString accountName(const QString& outsideText)
{
    QString name;
    for (const QChar c : outsideText) {
        // The cap is checked before each append, so dropped characters don't count toward it. It
        // counts UTF-16 units, so the cut can split a surrogate pair. Trimming afterwards can make
        // the name shorter still.
        if (name.size() >= kMaxAccountNameChars)
            break;
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format && c != QChar::LineSeparator
            && c != QChar::ParagraphSeparator)
            name.append(c);
    }
    // A lone high surrogate left by the cut would show as a box.
    if (!name.isEmpty() && QChar(name.back()).isHighSurrogate())
        name.chop(1);
    return name.trimmed();
}

std::optional<QrTicket> readQrTicket(const QByteArray& answer)
{
    const Json json = parseBoundedJson(answer);
    // A missing or non-integer code counts as -1 and so as failure.
    if (integer(json, "code").value_or(-1) != 0)
        return std::nullopt;
    const Json* data = member(json, "data");
    if (!data)
        return std::nullopt;
    const std::optional<QByteArray> url = text(*data, "url");
    const std::optional<QByteArray> key = text(*data, "qrcode_key");
    if (!url || !key || url->size() > kMaxQrUrlBytes || !isToken(*key, kMaxQrKeyBytes))
        return std::nullopt;
    const QUrl address(QString::fromUtf8(*url), QUrl::StrictMode);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    // The original text is returned, not the parsed address; the parse only decides whether it is
    // accepted.
    return QrTicket {QString::fromUtf8(*url), *key};
}

QrPoll readQrPoll(const QByteArray& answer, const QList<QNetworkCookie>& cookies, const QString& loginHost)
{
    QrPoll poll;
    const Json json = parseBoundedJson(answer);
    // The top-level code only says the request worked; the QR state is in data.code.
    if (integer(json, "code").value_or(-1) != 0)
        return poll;
    const Json* data = member(json, "data");
    const std::optional<qint64> code = data ? integer(*data, "code") : std::nullopt;
    if (!code)
        return poll;
    switch (*code) {
    case kQrWaiting:
        poll.state = QrState::Waiting;
        return poll;
    case kQrScanned:
        poll.state = QrState::Scanned;
        return poll;
    case kQrExpired:
        poll.state = QrState::Expired;
        return poll;
    case kQrConfirmed:
        break;
    default:
        return poll;
    }
    // Confirmed is set before the cookies are checked, so any failure below gives Confirmed
    // without a login.
    poll.state = QrState::Confirmed;

    Login login;
    const std::pair<const char*, QByteArray Login::*> names[] = {
        {"SESSDATA", &Login::sessdata},
        {"bili_jct", &Login::biliJct},
        {"DedeUserID", &Login::dedeUserId},
        {"DedeUserID__ckMd5", &Login::dedeUserIdMd5},
    };
    for (const QNetworkCookie& cookie : cookies) {
        // A single cookie with an outside domain ends the read at once, with no login, however
        // good the other cookies are.
        if (!domainWithin(cookie, loginHost))
            return poll;
        for (const auto& [name, field] : names) {
            // When a name is set twice, the later cookie wins.
            if (cookie.name() == name)
                login.*field = cookie.value();
        }
    }
    // A missing refresh_token leaves it empty, which wellFormed accepts.
    login.refreshToken = text(*data, "refresh_token").value_or(QByteArray());
    if (wellFormed(login))
        poll.login = login;
    return poll;
}

NavLogin readNavLogin(const QByteArray& answer)
{
    NavLogin nav;
    const Json json = parseBoundedJson(answer);
    const std::optional<qint64> code = integer(json, "code");
    if (!code)
        return nav;
    if (*code == kNotLoggedIn) {
        nav.state = NavLogin::LoggedOut;
        return nav;
    }
    const Json* data = member(json, "data");
    const Json* isLogin = data ? member(*data, "isLogin") : nullptr;
    // Any other non-zero code, or an isLogin that is missing or not a boolean, leaves the state
    // Unknown.
    if (*code != 0 || !isLogin || !isLogin->is_boolean())
        return nav;
    if (!isLogin->get<bool>()) {
        nav.state = NavLogin::LoggedOut;
        return nav;
    }
    nav.state = NavLogin::LoggedIn;
    nav.name = accountName(wholeText(text(*data, "uname").value_or(QByteArray())));
    // A missing or non-integer mid leaves uid at 0.
    nav.uid = integer(*data, "mid").value_or(0);
    return nav;
}

QByteArray keptLogin(const Login& login)
{
    Json json = Json::object();
    json["SESSDATA"] = login.sessdata.toStdString();
    json["bili_jct"] = login.biliJct.toStdString();
    json["DedeUserID"] = login.dedeUserId.toStdString();
    json["DedeUserID__ckMd5"] = login.dedeUserIdMd5.toStdString();
    // The refresh token is always written, even when empty, because readKeptLogin requires all
    // five keys.
    json["refresh_token"] = login.refreshToken.toStdString();
    json["name"] = login.name.toStdString();
    return QByteArray::fromStdString(json.dump());
}

std::optional<Login> readKeptLogin(const QByteArray& kept)
{
    const Json json = parseBoundedJson(kept, 4);
    Login login;
    const std::pair<const char*, QByteArray Login::*> fields[] = {
        {"SESSDATA", &Login::sessdata},
        {"bili_jct", &Login::biliJct},
        {"DedeUserID", &Login::dedeUserId},
        {"DedeUserID__ckMd5", &Login::dedeUserIdMd5},
        {"refresh_token", &Login::refreshToken},
    };
    // Each of the five keys must be present as a string, or the whole text is refused; name alone
    // is optional.
    for (const auto& [key, field] : fields) {
        const std::optional<QByteArray> value = text(json, key);
        if (!value)
            return std::nullopt;
        login.*field = *value;
    }
    // The kept name is cleaned again, so text edited in the keyring shows the same way as a name
    // from the service.
    login.name = accountName(wholeText(text(json, "name").value_or(QByteArray())));
    if (!wellFormed(login))
        return std::nullopt;
    return login;
}

} // namespace service
