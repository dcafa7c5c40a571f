// The login's readers: the QR code, the poll with its cookies, nav, and the login as the keyring keeps it.
#include "service/Login.h"

#include <QtTest>

using service::Login;
using service::NavLogin;
using service::QrState;

Q_DECLARE_METATYPE(QrState)

namespace {

// The host the poll answer comes from. readQrPoll takes it so the rows can show which cookie
// domains count as this site: its parent domain, a leading-dot form and the host itself are
// accepted, while a bare "com" is not.
const QString kLoginHost = QStringLiteral("passport.bilibili.com");
// The same value is used for the cookie lines, wholeLogin and the expected Cookie header. The row
// that replaces it with 2000 characters therefore changes only what is sent, never what a good
// login should look like.
const QByteArray kSessdata = QByteArrayLiteral("0f3a9c%2C1797000000%2C4b1e2*c2");

// Splits newline-separated Set-Cookie lines and parses each one with Qt, so Domain, Path, Expires
// and flags become cookie attributes, as they would from a reply. Empty lines are skipped, so an
// empty QByteArray gives an empty list rather than a parse of nothing.
QList<QNetworkCookie> parsedCookies(const QByteArray& setCookieLines)
{
    QList<QNetworkCookie> cookies;
    for (const QByteArray& line : setCookieLines.split('\n')) {
        if (!line.isEmpty())
            cookies += QNetworkCookie::parseCookies(line);
    }
    return cookies;
}

// Every cookie line gets the same attribute suffix, so one argument moves all four cookies to
// another Domain at once. With "" the cookies carry no attributes at all.
QByteArray fourCookies(const QByteArray& attributes)
{
    return "SESSDATA=" + kSessdata + attributes + "\nbili_jct=5d2c0a9f0e1b4c7d8e9fa0b1c2d3e4f5" + attributes
        + "\nDedeUserID=4242" + attributes + "\nDedeUserID__ckMd5=a1b2c3d4e5f60718" + attributes;
}

// The outer code is always 0. The scan state is carried by data.code, which is why one argument
// drives every state row. Passing "" empties refresh_token, and "a b" gives a token with a space.
QByteArray pollAnswer(int code, const char* refreshToken = "9f8e7d6c5b4a39281706f5e4d3c2b1a0")
{
    return QByteArrayLiteral("{\"code\":0,\"message\":\"0\",\"data\":{\"url\":\"\",\"refresh_token\":\"") + refreshToken
        + "\",\"timestamp\":1797000000000,\"code\":" + QByteArray::number(code) + ",\"message\":\"\"}}";
}

// Every field is filled, so a round trip can compare all of them. The DedeUserID cookie "4242" is
// the value uid() is expected to return.
Login wholeLogin()
{
    Login login;
    login.sessdata = kSessdata;
    login.biliJct = "5d2c0a9f0e1b4c7d8e9fa0b1c2d3e4f5";
    login.dedeUserId = "4242";
    login.dedeUserIdMd5 = "a1b2c3d4e5f60718";
    login.refreshToken = "9f8e7d6c5b4a39281706f5e4d3c2b1a0";
    login.name = QStringLiteral("登录测试");
    return login;
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void qrTicket_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // An empty expected URL marks a row where readQrTicket must give no ticket. qrTicket
        // checks has_value against it.
        QTest::addColumn<QString>("url"); // empty: no ticket
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("the service's answer")
            << QByteArray("{\"code\":0,\"message\":\"0\",\"ttl\":1,\"data\":{\"url\":\"https://account.bilibili.com/"
                          "h5/account-pc/login/scan-web?qrcode_key=8f1e2d3c4b5a69788f1e2d3c4b5a6978\","
                          "\"qrcode_key\":\"8f1e2d3c4b5a69788f1e2d3c4b5a6978\"}}")
            << QStringLiteral("https://account.bilibili.com/h5/account-pc/login/"
                              "scan-web?qrcode_key=8f1e2d3c4b5a69788f1e2d3c4b5a6978")
            << QByteArray("8f1e2d3c4b5a69788f1e2d3c4b5a6978");
        QTest::newRow("a refusal") << QByteArray("{\"code\":-412,\"message\":\"请求被拦截\",\"data\":null}")
                                   << QString() << QByteArray();
        QTest::newRow("no key") << QByteArray("{\"code\":0,\"data\":{\"url\":\"https://a.example/x\"}}") << QString()
                                << QByteArray();
        // The key is refused because its "&" would add a parameter (x=1) once the key is placed in
        // the poll's query.
        QTest::newRow("a key that could change the poll's query")
            << QByteArray("{\"code\":0,\"data\":{\"url\":\"https://a.example/x\",\"qrcode_key\":\"ab&x=1\"}}")
            << QString() << QByteArray();
        // The scheme must be a web one. A javascript: address is refused even though the key is
        // harmless.
        QTest::newRow("an address that is not a web page")
            << QByteArray("{\"code\":0,\"data\":{\"url\":\"javascript:alert(1)\",\"qrcode_key\":\"ab12\"}}")
            << QString() << QByteArray();
        // 1100 path characters make the address longer than the reader accepts for a QR code, so
        // the ticket is refused although scheme and key are fine.
        QTest::newRow("an address too long to draw") << QByteArray("{\"code\":0,\"data\":{\"url\":\"https://a.example/"
            + QByteArray(1100, 'x') + "\",\"qrcode_key\":\"ab12\"}}")
                                                     << QString() << QByteArray();
        QTest::newRow("not JSON") << QByteArray("<html>") << QString() << QByteArray();
    }

    void qrTicket()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, url);
        QFETCH(QByteArray, key);
        const auto ticket = service::readQrTicket(answer);
        QCOMPARE(ticket.has_value(), !url.isEmpty());
        if (ticket) {
            QCOMPARE(ticket->url, url);
            QCOMPARE(ticket->key, key);
        }
    }

    void poll_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("setCookies");
        QTest::addColumn<QrState>("state");
        QTest::addColumn<bool>("loggedIn");
        // These are attributes as a live reply sets them. The domain is the parent of kLoginHost,
        // which must count as the login's own site.
        const QByteArray asSet
            = "; Path=/; Domain=bilibili.com; Expires=Wed, 16 Jun 2027 10:00:00 GMT; HttpOnly; Secure";
        // Inner codes 86101, 86090 and 86038 give Waiting, Scanned and Expired. No cookies are
        // set, so no login is made.
        QTest::newRow("not scanned") << pollAnswer(86101) << QByteArray() << QrState::Waiting << false;
        QTest::newRow("scanned") << pollAnswer(86090) << QByteArray() << QrState::Scanned << false;
        QTest::newRow("expired") << pollAnswer(86038) << QByteArray() << QrState::Expired << false;
        QTest::newRow("confirmed, as the service sets them")
            << pollAnswer(0) << fourCookies(asSet) << QrState::Confirmed << true;
        // A leading dot on Domain is read as the same domain. An extra unrelated cookie (buvid3)
        // beside the four does not stop the login.
        QTest::newRow("confirmed, a leading dot and no attributes")
            << pollAnswer(0) << fourCookies("; Domain=.bilibili.com") + "\nbuvid3=x" << QrState::Confirmed << true;
        QTest::newRow("confirmed, the login host itself")
            << pollAnswer(0) << fourCookies("; Domain=passport.bilibili.com") << QrState::Confirmed << true;
        // An empty refresh_token still gives a login, unlike the malformed "a b" token further
        // down.
        QTest::newRow("confirmed without a refresh token")
            << pollAnswer(0, "") << fourCookies(asSet) << QrState::Confirmed << true;
        // The state stays Confirmed, but no login is made: a cookie scoped to a bare top-level
        // name spoils the whole login, not just that cookie.
        QTest::newRow("a cookie that widens to a whole top-level name")
            << pollAnswer(0) << fourCookies("; Domain=com") << QrState::Confirmed << false;
        // One extra cookie for a foreign domain is enough to refuse the whole login, even with all
        // four right.
        QTest::newRow("a cookie for another site")
            << pollAnswer(0) << fourCookies(asSet) + "\nx=1; Domain=example.com" << QrState::Confirmed << false;
        // Only three cookies are set, so the login needs all four and none results.
        QTest::newRow("one cookie missing")
            << pollAnswer(0) << QByteArray("SESSDATA=" + kSessdata + "\nbili_jct=5d2c0a9f\nDedeUserID=4242")
            << QrState::Confirmed << false;
        // "DedeUserID=4242" matches only the uid line, since the md5 cookie's name continues with
        // "__". Only the uid becomes non-numeric.
        QTest::newRow("a uid that is not a number")
            << pollAnswer(0) << fourCookies("").replace("DedeUserID=4242", "DedeUserID=42x") << QrState::Confirmed
            << false;
        // The replacement puts 2000 'a's in SESSDATA, past the length the reader accepts.
        QTest::newRow("a cookie far too long")
            << pollAnswer(0) << fourCookies("").replace(kSessdata, QByteArray(2000, 'a')) << QrState::Confirmed
            << false;
        QTest::newRow("a refresh token that is not a token")
            << pollAnswer(0, "a b") << fourCookies(asSet) << QrState::Confirmed << false;
        // An inner code outside the known set reads as Unknown, never as one of the named states.
        QTest::newRow("a code of its own") << pollAnswer(86000) << QByteArray() << QrState::Unknown << false;
        // A refused outer code wins over an inner 0 and over a full set of cookies: the result is
        // Unknown and no login.
        QTest::newRow("a refusal") << QByteArray("{\"code\":-412,\"data\":{\"code\":0}}") << fourCookies(asSet)
                                   << QrState::Unknown << false;
        QTest::newRow("damaged") << QByteArray("{\"code\":0,\"data\":{\"code\":") << QByteArray() << QrState::Unknown
                                 << false;
    }

    void poll()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, setCookies);
        QFETCH(QrState, state);
        QFETCH(bool, loggedIn);
        // The login comes from the Set-Cookie cookies, not the JSON body, so they are passed
        // beside the answer.
        const service::QrPoll poll = service::readQrPoll(answer, parsedCookies(setCookies), kLoginHost);
        QCOMPARE(poll.state, state);
        QCOMPARE(poll.login.has_value(), loggedIn);
        if (loggedIn) {
            QCOMPARE(poll.login->uid(), 4242);
            // Whatever the order, Domain form or extra attributes of a row, the header holds the
            // four cookies in this fixed order, joined by "; ", with every attribute dropped.
            QCOMPARE(poll.login->cookieHeader(),
                "SESSDATA=" + kSessdata
                    + "; bili_jct=5d2c0a9f0e1b4c7d8e9fa0b1c2d3e4f5; DedeUserID=4242; "
                      "DedeUserID__ckMd5=a1b2c3d4e5f60718");
        }
    }

    void nav_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("logged in") << QByteArray(
            "{\"code\":0,\"data\":{\"isLogin\":true,\"mid\":4242,\"uname\":\"登录测试\",\"wbi_img\":{}}}")
                                   << int(NavLogin::LoggedIn) << QStringLiteral("登录测试");
        // The JSON escapes put a NUL and a newline into the name. Both are removed, while the
        // markup characters "<b>" and "&" are kept as they are.
        QTest::newRow("a name with controls and markup")
            << QByteArray("{\"code\":0,\"data\":{\"isLogin\":true,\"mid\":1,\"uname\":\"<b>a\\u0000\\n&b</b>\"}}")
            << int(NavLogin::LoggedIn) << QStringLiteral("<b>a&b</b>");
        // 500 characters are cut to kMaxAccountNameChars.
        QTest::newRow("a very long name")
            << QByteArray(
                   "{\"code\":0,\"data\":{\"isLogin\":true,\"mid\":1,\"uname\":\"" + QByteArray(500, 'n') + "\"}}")
            << int(NavLogin::LoggedIn) << QString(service::kMaxAccountNameChars, QLatin1Char('n'));
        QTest::newRow("expired") << QByteArray(
            "{\"code\":-101,\"message\":\"账号未登录\",\"data\":{\"isLogin\":false}}")
                                 << int(NavLogin::LoggedOut) << QString();
        QTest::newRow("not logged in, code 0")
            << QByteArray("{\"code\":0,\"data\":{\"isLogin\":false}}") << int(NavLogin::LoggedOut) << QString();
        // A refusal gives Unknown, which keeps a blocked request apart from a real logout.
        QTest::newRow("a refusal tells nothing")
            << QByteArray("{\"code\":-412,\"data\":null}") << int(NavLogin::Unknown) << QString();
        // isLogin must be a JSON boolean; the text "true" gives Unknown.
        QTest::newRow("isLogin of the wrong type")
            << QByteArray("{\"code\":0,\"data\":{\"isLogin\":\"true\"}}") << int(NavLogin::Unknown) << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << int(NavLogin::Unknown) << QString();
    }

    void nav()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, state);
        QFETCH(QString, name);
        const NavLogin nav = service::readNavLogin(answer);
        QCOMPARE(int(nav.state), state);
        QCOMPARE(nav.name, name);
    }

    void keptLoginRoundTrip()
    {
        const Login login = wholeLogin();
        // keptLogin gives the form the keyring stores and readKeptLogin reads it back. Cookies,
        // refresh token, name and uid must all survive the trip.
        const auto read = service::readKeptLogin(service::keptLogin(login));
        QVERIFY(read);
        QCOMPARE(read->cookieHeader(), login.cookieHeader());
        QCOMPARE(read->refreshToken, login.refreshToken);
        QCOMPARE(read->name, login.name);
        QCOMPARE(read->uid(), 4242);
    }

    void damagedKeptLogin_data()
    {
        QTest::addColumn<QByteArray>("kept");
        // Each damaged row is one edit of a real kept form, so every row breaks exactly one thing.
        const QByteArray whole = service::keptLogin(wholeLogin());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut in half") << whole.left(whole.size() / 2);
        QTest::newRow("a cookie missing") << QByteArray(whole).replace("\"bili_jct\"", "\"other\"");
        // Every "%2C" in the SESSDATA value becomes "; x=", which would put a cookie separator
        // inside a value. The reader must refuse it.
        QTest::newRow("a cookie that would split the header") << QByteArray(whole).replace("%2C", "; x=");
        // The quoted uid "4242" becomes "0", which is refused.
        QTest::newRow("a uid of zero") << QByteArray(whole).replace("\"4242\"", "\"0\"");
        // 1000 unclosed brackets must read as no login.
        QTest::newRow("nested deep") << QByteArray(1000, '[');
    }

    void damagedKeptLogin()
    {
        QFETCH(QByteArray, kept);
        QVERIFY(!service::readKeptLogin(kept));
    }
};

// QTEST_GUILESS_MAIN runs these with a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestLogin)
#include "test_login.moc"
