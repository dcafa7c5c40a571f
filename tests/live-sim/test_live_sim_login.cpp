/*
 * Tests the simulator's login model from outside, as a client would. The requests go over HTTP,
 * with raw sockets where single header lines matter and a WebSocket for the comment channel. One
 * LiveSim serves every test. init resets its scenario settings, room 730's qualities and its
 * request log before each test function and data row. logIn is the shared path to a session: it
 * makes a key, confirms it through the /_sim control endpoint and polls it, then takes the newest
 * session's SESSDATA from the simulator's login overview. Tests that count sessions compare
 * against a count read first, or against that overview.
 */
#include "DanmakuPackets.h"
#include "danmaku/PacketCodec.h"
#include "service/HttpRequest.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QWebSocket>
#include <QtEndian>
#include <QtTest>
#include <memory>

// The simulator's login model: the web QR login and the sessions it hands out, the nav answer
// that knows them, what a guest is refused (qualities above its cap, other viewers' names) and
// the record of requests that carried the login cookie where it does not belong.
class TestLiveSimLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void qrLoginFlowHandsOutOneSession();
    void keyThatCannotLogIn_data();
    void keyThatCannotLogIn();
    void controlRefusesBadKeys_data();
    void controlRefusesBadKeys();
    void navKnowsTheSession_data();
    void navKnowsTheSession();
    void guestsAreCappedInQuality_data();
    void guestsAreCappedInQuality();
    void guestsSeeMaskedNames_data();
    void guestsSeeMaskedNames();
    void leaksListTheCookieWhereItDoesNotBelong_data();
    void leaksListTheCookieWhereItDoesNotBelong();

private:
    // The reply as read off the socket. status stays 0 when no connection is made or no header
    // block arrives within the deadline.
    struct RawAnswer
    {
        int status = 0;
        QList<QByteArray> setCookies; // every Set-Cookie line's value, in order
        QByteArray body;
    };

    // The path is appended as text, so it must start with '/' and may carry its query.
    QUrl url(const QString& pathAndQuery) const { return QUrl(sim->httpBase().toString() + pathAndQuery); }
    nlohmann::ordered_json getJson(const QString& pathAndQuery, const service::HttpHeaders& headers = {}) const;
    // A GET read off the socket, so that headers of the same name are seen one by one.
    RawAnswer rawGet(const QByteArray& pathAndQuery) const;
    // Only the HTTP status is returned; the answer's body is dropped.
    int control(const QString& path, const QByteArray& body) const;
    QString newKey() const;
    // The key's state as the control endpoint tells it: waiting, scanned, confirmed, expired or used.
    QString keyState(const QString& key) const;
    // The poll's inner code, or -1 when the outer code is not 0 or the inner code is missing; an
    // unknown or used key gives 86038.
    int pollCode(const QString& key) const;
    // Logs in through the QR flow and gives the session's SESSDATA value.
    QByteArray logIn() const;

    // Made once in initTestCase and shared by every test, so state that init does not reset
    // carries over between rows.
    std::unique_ptr<LiveSim> sim;
};

namespace {

using Json = nlohmann::ordered_json;

// init sends this account again before every row, so rows that set "account" to null leave no
// trace.
const char* const kAccount = R"({"uid": 4242, "uname": "登录测试"})";

// Parsed with exceptions off: a body that is not JSON gives a discarded value rather than throwing
// from parse.
Json parsed(const QByteArray& body)
{
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

// Anything but a JSON string gives an empty QString, so a missing field compares as empty.
QString text(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A control request's body naming the key.
QByteArray keyBody(const QString& key)
{
    return QByteArray::fromStdString(Json::object({{"key", key.toStdString()}}).dump());
}

// Lowercase digits only and the exact length: a 32-digit key passes, the same key with one capital
// letter fails.
bool isHex(const QString& value, int digits)
{
    return QRegularExpression(QStringLiteral("^[0-9a-f]{%1}$").arg(digits)).match(value).hasMatch();
}

} // namespace

void TestLiveSimLogin::initTestCase()
{
    // Room 730 has short id 73, which the danmaku info request uses. Its commenter 80004 is the
    // one guestsSeeMaskedNames expects, and account 4242 owns every session logIn makes.
    sim = std::make_unique<LiveSim>(R"({"account": {"uid": 4242, "uname": "登录测试"}, "rooms": [
        {"roomId": 730, "shortId": 73, "uid": 7301, "uname": "主播", "title": "标题", "liveStatus": 1,
         "stream": {"speed": 0, "endAfterBytes": 3000},
         "comments": {"intervalMs": 200, "batchSize": 0, "texts": ["你好"], "users": [[80004, "小明"]]}}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestLiveSimLogin::init()
{
    // Puts back the defaults that rows change: no guest cap, a 180000 ms key lifetime and the
    // account.
    sim->control("set",
        QByteArray(R"({"protocol": "classic", "guestQualityCap": null, "qrLifetimeMs": 180000, "account": )") + kAccount
            + "}");
    sim->control("room", R"({"roomId": 730, "qualities": null})");
    // Empties the request log, so request and leak counts in each test cover only that test's own
    // requests.
    sim->clearLog();
}

Json TestLiveSimLogin::getJson(const QString& pathAndQuery, const service::HttpHeaders& headers) const
{
    return parsed(service::httpGetWith(url(pathAndQuery), headers).body);
}

TestLiveSimLogin::RawAnswer TestLiveSimLogin::rawGet(const QByteArray& pathAndQuery) const
{
    RawAnswer answer;
    QTcpSocket socket;
    // A plain TCP connection with no HTTP client in between, so every header line arrives as sent.
    socket.connectToHost(QStringLiteral("127.0.0.1"), sim->httpPort());
    if (!socket.waitForConnected(10000))
        return answer;
    // "Connection: close" makes the server end the reply, so a read that runs short still stops.
    socket.write("GET " + pathAndQuery + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray received;
    // One 10 s budget covers connecting-to-read of the whole answer, not each wait.
    const QDeadlineTimer deadline(10000);
    int headEnd = -1;
    qint64 length = -1;
    // Reads on until the head is found and the body holds Content-Length bytes. For example, head
    // ending at 100 with length 50 needs 154 bytes. With no Content-Length, length stays -1 and
    // the loop ends as soon as the head arrives.
    while (!deadline.hasExpired() && (headEnd < 0 || received.size() < headEnd + 4 + length)) {
        // At least 1 ms, so the wait is never zero while time remains.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        received += socket.readAll();
        // The head is parsed only once, on the read that first contains the blank line.
        if (headEnd < 0 && (headEnd = received.indexOf("\r\n\r\n")) >= 0) {
            // Split on '\n' only, so each line keeps its '\r' until trimmed. "HTTP/1.1 200 OK"
            // gives 200 as its second space-separated field.
            const QList<QByteArray> lines = received.left(headEnd).split('\n');
            answer.status = lines.value(0).split(' ').value(1).toInt();
            for (const QByteArray& line : lines.mid(1)) {
                // Names are lowercased so header matching ignores case; the Set-Cookie values are
                // kept in arrival order.
                const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
                const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
                if (name == "set-cookie")
                    answer.setCookies << value;
                else if (name == "content-length")
                    length = value.toLongLong();
            }
        }
    }
    // Everything after the blank line, including any bytes past Content-Length.
    answer.body = headEnd < 0 ? QByteArray() : received.mid(headEnd + 4);
    return answer;
}

int TestLiveSimLogin::control(const QString& path, const QByteArray& body) const
{
    // Every control endpoint lives under /_sim/, e.g. /_sim/login/confirm.
    return service::httpPost(url(QStringLiteral("/_sim/") + path), body).status;
}

QString TestLiveSimLogin::newKey() const
{
    // An empty string when the generate answer has no text key.
    return text(getJson(QStringLiteral("/x/passport-login/web/qrcode/generate"))["data"]["qrcode_key"]);
}

QString TestLiveSimLogin::keyState(const QString& key) const
{
    // Keys absent from the overview give an empty string, as do overviews with no "keys" array.
    const Json overview = sim->login();
    for (const Json& entry : overview.value("keys", Json::array())) {
        if (text(entry["key"]) == key)
            return text(entry["state"]);
    }
    return {};
}

int TestLiveSimLogin::pollCode(const QString& key) const
{
    Json answer = getJson(QStringLiteral("/x/passport-login/web/qrcode/poll?qrcode_key=") + key);
    // A number is checked first, since get<int> on anything else would throw.
    return answer["code"] == 0 && answer["data"]["code"].is_number() ? answer["data"]["code"].get<int>() : -1;
}

// Skips the scan step: the flow tested here accepts a confirm straight from waiting. The poll that
// answers 0 is what creates the session. Any failed step gives an empty array, which callers
// check.
QByteArray TestLiveSimLogin::logIn() const
{
    const QString key = newKey();
    if (control(QStringLiteral("login/confirm"), keyBody(key)) != 200 || pollCode(key) != 0)
        return {};
    Json sessions = sim->login()["sessions"];
    // The newest session is the last one in the overview, the one this poll just made.
    return sessions.empty() ? QByteArray() : QByteArray::fromStdString(sessions.back()["sessdata"].get<std::string>());
}

// Walks one key through waiting, scanned, confirmed and used. At each step it checks the poll's
// answer against the control endpoint's view, and it checks that a single session comes out of it.
void TestLiveSimLogin::qrLoginFlowHandsOutOneSession()
{
    Json made = getJson(QStringLiteral("/x/passport-login/web/qrcode/generate"));
    QCOMPARE(made["code"], Json(0));
    const QString key = text(made["data"]["qrcode_key"]);
    QVERIFY2(isHex(key, 32), qPrintable(key));
    QCOMPARE(
        text(made["data"]["url"]), sim->httpBase().toString() + QStringLiteral("/h5/login/scan?qrcode_key=") + key);
    // This second generate request is counted at the end of the test.
    QVERIFY(newKey() != key); // fresh at every request
    // The scan page behind the QR link must be served; this fetch is neither a poll nor a generate
    // request.
    QVERIFY(service::httpGet(QUrl(text(made["data"]["url"]))).ok);

    const QString poll = QStringLiteral("/x/passport-login/web/qrcode/poll?qrcode_key=") + key;
    Json answer = getJson(poll);
    QCOMPARE(answer["data"]["code"], Json(86101));
    QCOMPARE(answer["data"]["message"], Json("未扫码"));
    // A timestamp in milliseconds, not seconds.
    QVERIFY(answer["data"]["timestamp"].get<qint64>() > 1700000000000);
    QCOMPARE(keyState(key), QStringLiteral("waiting"));

    QCOMPARE(control(QStringLiteral("login/scan"), keyBody(key)), 200);
    answer = getJson(poll);
    QCOMPARE(answer["data"]["code"], Json(86090));
    QCOMPARE(answer["data"]["message"], Json("二维码已扫码未确认"));
    QCOMPARE(keyState(key), QStringLiteral("scanned"));
    QCOMPARE(control(QStringLiteral("login/confirm"), keyBody(key)), 200);
    QCOMPARE(keyState(key), QStringLiteral("confirmed"));
    // Confirming alone makes no session; the next poll makes it.
    QVERIFY(sim->login()["sessions"].empty());

    // Read raw because the four Set-Cookie lines must be counted one by one.
    const RawAnswer confirmed = rawGet(poll.toLatin1());
    QCOMPARE(confirmed.status, 200);
    answer = parsed(confirmed.body);
    QCOMPARE(answer["code"], Json(0));
    QCOMPARE(answer["data"]["code"], Json(0));
    QCOMPARE(answer["data"]["message"], Json(""));
    QVERIFY(isHex(text(answer["data"]["refresh_token"]), 32));
    const QString crossDomain = text(answer["data"]["url"]);
    QVERIFY(crossDomain.startsWith(
        QStringLiteral("https://passport.biligame.com/x/passport-login/web/crossDomain?DedeUserID=4242&")));

    // Exactly one session, and it belongs to the configured account.
    Json sessions = sim->login()["sessions"];
    QCOMPARE(sessions.size(), std::size_t(1));
    QCOMPARE(sessions[0]["uid"], Json(4242));
    QCOMPARE(sessions[0]["valid"], Json(true));
    const QByteArray sessdata = QByteArray::fromStdString(sessions[0]["sessdata"].get<std::string>());
    // The value holds an escaped comma and a '*', so code that stores or sends it must not
    // re-encode or split it.
    QVERIFY(sessdata.contains("%2C") && sessdata.contains('*')); // as the service's, the program must cope
    QVERIFY(crossDomain.contains(QStringLiteral("&SESSDATA=") + QString::fromLatin1(sessdata) + QLatin1Char('&')));

    // Four cookies, each a line of its own, that a cookie parser takes whole.
    QCOMPARE(confirmed.setCookies.size(), 4);
    QStringList names;
    QMap<QString, QNetworkCookie> cookies;
    for (const QByteArray& line : confirmed.setCookies) {
        const QList<QNetworkCookie> one = QNetworkCookie::parseCookies(line);
        QCOMPARE(one.size(), 1);
        const QNetworkCookie& cookie = one.first();
        names << QString::fromLatin1(cookie.name());
        cookies.insert(QString::fromLatin1(cookie.name()), cookie);
        QCOMPARE(cookie.domain(), QStringLiteral("127.0.0.1")); // the host asked: an address has no parent
        QCOMPARE(cookie.path(), QStringLiteral("/"));
        // Lasting, not session, cookies: each expires more than 30 days ahead.
        QVERIFY(cookie.expirationDate() > QDateTime::currentDateTimeUtc().addDays(30));
    }
    // The names in the order the lines were sent.
    QCOMPARE(names, (QStringList {"SESSDATA", "bili_jct", "DedeUserID", "DedeUserID__ckMd5"}));
    QVERIFY(cookies["SESSDATA"].value() == sessdata); // not printed: it is a login
    QVERIFY(cookies["SESSDATA"].isHttpOnly() && cookies["SESSDATA"].isSecure());
    QVERIFY(isHex(QString::fromLatin1(cookies["bili_jct"].value()), 32));
    QCOMPARE(cookies["DedeUserID"].value(), QByteArray("4242"));
    QVERIFY(isHex(QString::fromLatin1(cookies["DedeUserID__ckMd5"].value()), 16));

    // The key is used up: it never hands out a second session.
    answer = getJson(poll);
    QCOMPARE(answer["data"]["code"], Json(86038));
    QCOMPARE(answer["data"]["message"], Json("二维码已失效"));
    QCOMPARE(keyState(key), QStringLiteral("used"));
    QCOMPARE(sim->login()["sessions"].size(), std::size_t(1));
    // Four polls and two generate requests: the first made here and the one inside newKey.
    QCOMPARE(sim->requests("/x/passport-login/web/qrcode/poll").size(), std::size_t(4));
    QCOMPARE(sim->requests("/x/passport-login/web/qrcode/generate").size(), std::size_t(2));
}

// Each row gives the key's path to a state where polling yields no login.
void TestLiveSimLogin::keyThatCannotLogIn_data()
{
    QTest::addColumn<QStringList>("marks"); // control requests on the key before it is polled
    QTest::addColumn<int>("lifetimeMs");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("state");
    QTest::newRow("expired by hand") << QStringList {"expire"} << 180000 << true << "expired";
    QTest::newRow("scanned, then expired") << QStringList {"scan", "expire"} << 180000 << true << "expired";
    // A 300 ms lifetime lets the key lapse on its own; the state check retries for up to 10 s.
    QTest::newRow("past its lifetime") << QStringList {} << 300 << true << "expired";
    // Confirmed but not polled before the lifetime ends: it expires and no session is made.
    QTest::newRow("confirmed, not polled within its lifetime") << QStringList {"confirm"} << 300 << true << "expired";
    // A key never generated: its state is not looked up, and polls treat it like an expired one.
    QTest::newRow("unknown key") << QStringList {} << 180000 << false << "";
}

void TestLiveSimLogin::keyThatCannotLogIn()
{
    QFETCH(QStringList, marks);
    QFETCH(int, lifetimeMs);
    QFETCH(bool, known);
    QFETCH(QString, state);
    // Only the lifetime changes; init's other settings stay.
    sim->control("set", QByteArray(R"({"qrLifetimeMs": )") + QByteArray::number(lifetimeMs) + "}");
    // Counted now, so sessions left by earlier tests do not matter.
    const std::size_t sessions = sim->login()["sessions"].size();
    const QString key = known ? newKey() : QStringLiteral("0123456789abcdef0123456789abcdef");
    for (const QString& mark : marks)
        QCOMPARE(control(QStringLiteral("login/") + mark, keyBody(key)), 200);
    // Looked at without polling: a poll would take a confirmed key's login.
    if (known)
        QTRY_COMPARE_WITH_TIMEOUT(keyState(key), state, 10000);
    QCOMPARE(pollCode(key), 86038);
    // It cannot be brought back.
    QCOMPARE(control(QStringLiteral("login/confirm"), keyBody(key)), 404);
    QCOMPARE(pollCode(key), 86038);
    // No row made a session.
    QCOMPARE(sim->login()["sessions"].size(), sessions);
}

void TestLiveSimLogin::controlRefusesBadKeys_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("not JSON") << QByteArray("key=abc") << 400;
    QTest::newRow("not an object") << QByteArray(R"(["abc"])") << 400;
    QTest::newRow("key not a text") << QByteArray(R"({"key": 12})") << 400;
    QTest::newRow("unknown key") << QByteArray(R"({"key": "ffffffffffffffffffffffffffffffff"})") << 404;
    QTest::newRow("no key: the newest") << QByteArray() << 200;
}

// The scan, confirm and expire endpoints all treat the body the same way. A body without a key
// means the newest key.
void TestLiveSimLogin::controlRefusesBadKeys()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // Made just before the control requests, so it is the newest key when they run.
    const QString key = newKey();
    for (const char* mark : {"login/scan", "login/confirm", "login/expire"})
        QCOMPARE(control(QLatin1String(mark), body), status);
    // The newest key was expired by the last request when it took the body, else left waiting.
    QCOMPARE(pollCode(key), status == 200 ? 86038 : 86101);
    // An unknown control path is 404 even with a valid body.
    QCOMPARE(control(QStringLiteral("login/nothing"), "{}"), 404);
}

void TestLiveSimLogin::navKnowsTheSession_data()
{
    QTest::addColumn<QByteArray>("cookie"); // %S: the session's SESSDATA
    QTest::addColumn<bool>("revoke");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("no cookie") << QByteArray() << false << false;
    QTest::newRow("buvid3 only") << QByteArray("buvid3=ABC-1infoc") << false << false;
    QTest::newRow("session alone") << QByteArray("SESSDATA=%S") << false << true;
    QTest::newRow("session among the other cookies")
        << QByteArray("bili_jct=0123456789abcdef0123456789abcdef; SESSDATA=%S; buvid3=ABC-1infoc; DedeUserID=4242")
        << false << true;
    // The prefix 'x' makes a value the simulator never handed out.
    QTest::newRow("a SESSDATA never handed out") << QByteArray("buvid3=ABC-1infoc; SESSDATA=x%S") << false << false;
    QTest::newRow("revoked session") << QByteArray("buvid3=ABC-1infoc; SESSDATA=%S") << true << false;
}

void TestLiveSimLogin::navKnowsTheSession()
{
    QFETCH(QByteArray, cookie);
    QFETCH(bool, revoke);
    QFETCH(bool, loggedIn);
    // Every row logs in afresh, so the session in %S is always valid unless the row revokes it.
    const QByteArray sessdata = logIn();
    QVERIFY(!sessdata.isEmpty());
    if (revoke)
        QCOMPARE(control(QStringLiteral("login/revoke"), "{}"), 200);
    service::HttpHeaders headers;
    if (!cookie.isEmpty())
        headers.append({"Cookie", QByteArray(cookie).replace("%S", sessdata)});
    Json nav = getJson(QStringLiteral("/x/web-interface/nav"), headers);
    // The signing key pictures are in the answer whether or not the caller is logged in, so they
    // are checked before the branch.
    QVERIFY(text(nav["data"]["wbi_img"]["img_url"]).endsWith(QLatin1String("/7cd084941338484aae1ad9425b84077c.png")));
    QVERIFY(text(nav["data"]["wbi_img"]["sub_url"]).endsWith(QLatin1String("/4932caff0ff746eab6f01bf08b70ac45.png")));
    QCOMPARE(nav["data"]["isLogin"], Json(loggedIn));
    if (!loggedIn) {
        // A guest gets code -101 and no mid at all.
        QCOMPARE(nav["code"], Json(-101));
        QVERIFY(!nav["data"].contains("mid"));
        return;
    }
    QCOMPARE(nav["code"], Json(0));
    QCOMPARE(nav["data"]["mid"], Json(4242));
    QCOMPARE(nav["data"]["uname"], Json("登录测试"));
    // The face URL is served by the simulator too.
    QVERIFY(service::httpGet(QUrl(text(nav["data"]["face"]))).ok);
    Json sessions = sim->login()["sessions"];
    // Only logged-in rows get here, all with revoke false, so the newest session must still be
    // valid.
    QCOMPARE(sessions.back()["valid"], Json(!revoke));
}

void TestLiveSimLogin::guestsAreCappedInQuality_data()
{
    // Rows give the endpoint, extra settings, the room's qualities, the asked qn, who asks and the
    // qn that must come back.
    QTest::addColumn<QString>("address"); // play info or play url
    QTest::addColumn<QByteArray>("set"); // top-level scenario keys given first
    QTest::addColumn<QByteArray>("qualities");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("who"); // guest, session or revoked
    QTest::addColumn<int>("current");
    const QByteArray none("{}");
    const QByteArray all("[10000, 400, 250, 80]");
    for (const QString& address : QStringList {"play info", "play url"}) {
        // Each name is prefixed with the endpoint, keeping names unique across both loops.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(address + QStringLiteral(", ") + name));
        };
        // With default settings a guest asking 10000 from [10000, 400, 250, 80] gets 250.
        row("guest asks 原画") << address << none << all << 10000 << "guest" << 250;
        row("logged in asks 原画") << address << none << all << 10000 << "session" << 10000;
        row("guest asks 流畅") << address << none << all << 80 << "guest" << 80;
        // With [10000, 150, 80] the best one not above the default 250 cap is 150.
        row("guest, the best accepted below the cap")
            << address << none << QByteArray("[10000, 150, 80]") << 10000 << "guest" << 150;
        row("guest with a revoked session") << address << none << all << 10000 << "revoked" << 250;
        row("guest, cap set to 400") << address << QByteArray(R"({"guestQualityCap": 400})") << all << 10000 << "guest"
                                     << 400;
        // A cap of 0 means no cap: the guest gets 10000.
        row("guest, cap set to 0") << address << QByteArray(R"({"guestQualityCap": 0})") << all << 10000 << "guest"
                                   << 10000;
        row("no account: no cap") << address << QByteArray(R"({"account": null})") << all << 10000 << "guest" << 10000;
        // Without an account a set cap still holds: asking 400 gives 250.
        row("no account, cap set") << address << QByteArray(R"({"account": null, "guestQualityCap": 250})") << all
                                   << 400 << "guest" << 250;
    }
}

void TestLiveSimLogin::guestsAreCappedInQuality()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, qualities);
    QFETCH(int, asked);
    QFETCH(QString, who);
    QFETCH(int, current);
    sim->control("room", R"({"roomId": 730, "qualities": )" + qualities + "}");
    // A guest sends only buvid3.
    service::HttpHeaders headers {{"Cookie", "buvid3=ABC-1infoc"}};
    if (who != QLatin1String("guest")) {
        // The login comes before the row's settings are applied, so settings such as "account":
        // null act on a state that already has a session.
        const QByteArray sessdata = logIn();
        QVERIFY(!sessdata.isEmpty());
        headers = {{"Cookie", "buvid3=ABC-1infoc; SESSDATA=" + sessdata}};
        if (who == QLatin1String("revoked"))
            QCOMPARE(control(QStringLiteral("login/revoke"), "{}"), 200);
    }
    sim->control("set", set);
    // The accept lists must repeat the room's qualities in the same order.
    Json accepted = Json::array();
    for (const Json& qn : parsed(qualities))
        accepted.push_back(qn);

    if (address == QLatin1String("play info")) {
        Json answer = getJson(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?room_id=730&protocol=0,1"
                                             "&format=0,1,2&codec=0&qn=%1&platform=web")
                                  .arg(asked),
            headers);
        QCOMPARE(answer["code"], Json(0));
        Json streams = answer["data"]["playurl_info"]["playurl"]["stream"];
        QVERIFY(streams.is_array() && !streams.empty());
        // Every stream and format must carry the chosen qn. Its base URL names it in one of two
        // forms: "_250.flv" or "/250/".
        for (Json stream : streams) {
            for (Json format : stream["format"]) {
                Json codec = format["codec"][0];
                QCOMPARE(codec["current_qn"], Json(current));
                QCOMPARE(codec["accept_qn"], accepted); // every quality is still listed
                const QString path = text(codec["base_url"]);
                QVERIFY2(path.contains(QStringLiteral("_%1.flv").arg(current))
                        || path.contains(QStringLiteral("/%1/").arg(current)),
                    qPrintable(path));
            }
        }
        return;
    }
    // The older endpoint: only the count of accept_quality is compared, and the stream URL must
    // end in "/<qn>.flv".
    Json answer = getJson(QStringLiteral("/room/v1/Room/playUrl?cid=730&platform=web&qn=%1").arg(asked), headers);
    QCOMPARE(answer["code"], Json(0));
    QCOMPARE(answer["data"]["current_quality"], Json(current));
    QCOMPARE(answer["data"]["accept_quality"].size(), accepted.size());
    const QString stream = text(answer["data"]["durl"][0]["url"]);
    QVERIFY2(stream.endsWith(QStringLiteral("/%1.flv").arg(current)), qPrintable(stream));
}

void TestLiveSimLogin::guestsSeeMaskedNames_data()
{
    QTest::addColumn<QString>("key"); // whose key the join carries: none, guest or session
    QTest::addColumn<int>("uid"); // the uid the join claims
    QTest::addColumn<bool>("accountModel");
    QTest::addColumn<bool>("masked");
    QTest::newRow("logged in") << "session" << 4242 << true << false;
    // Logged in needs both the session key and the account's uid 4242; any other pair masks names.
    QTest::newRow("a logged-in key, uid 0") << "session" << 0 << true << true;
    QTest::newRow("a guest's key claiming the account") << "guest" << 4242 << true << true;
    QTest::newRow("a logged-in key claiming another uid") << "session" << 4243 << true << true;
    QTest::newRow("classic join") << "none" << 0 << true << true;
    QTest::newRow("no account model: nothing hidden") << "guest" << 0 << false << false;
}

void TestLiveSimLogin::guestsSeeMaskedNames()
{
    QFETCH(QString, key);
    QFETCH(int, uid);
    QFETCH(bool, accountModel);
    QFETCH(bool, masked);
    // With no account the simulator hides nothing, whatever the join carries.
    if (!accountModel)
        sim->control("set", R"({"account": null})");
    // Rows with "none" send this packet unchanged; the others replace it with a join holding a
    // key.
    QByteArray join = danmaku::joinPacket("730");
    if (key != QLatin1String("none")) {
        service::HttpHeaders headers {{"Cookie", "buvid3=ABC-1infoc"}};
        if (key == QLatin1String("session")) {
            const QByteArray sessdata = logIn();
            QVERIFY(!sessdata.isEmpty());
            headers = {{"Cookie", "SESSDATA=" + sessdata + "; buvid3=ABC-1infoc"}};
        }
        // Asked by short id 73; with a SESSDATA cookie the token belongs to that session.
        Json info = getJson(QStringLiteral("/xlive/web-room/v1/index/getDanmuInfo?id=73"), headers);
        // The join claims the row's uid, which may differ from the token's owner.
        const Json body = {{"uid", uid}, {"roomid", 730}, {"protover", 3}, {"platform", "web"}, {"type", 2},
            {"buvid", "ABC-1infoc"}, {"key", info["data"]["token"]}};
        join = danmaku::encodePacket(danmaku::JoinOperation, 1, QByteArray::fromStdString(body.dump()));
    }

    QWebSocket socket;
    QList<QByteArray> messages;
    connect(&socket, &QWebSocket::binaryMessageReceived, this, [&messages](const QByteArray& m) { messages << m; });
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(sim->wsUrl()));
    QVERIFY(connected.wait(10000));
    socket.sendBinaryMessage(join);
    // Three messages are awaited before the control comment is sent.
    QTRY_VERIFY_WITH_TIMEOUT(messages.size() >= 3, 10000); // the join reply, then the notice or comments
    // This comment, pushed through the control endpoint, arrives after what was already received.
    sim->control("comment", R"({"roomId": 730, "texts": ["推"]})");

    // Every message as packets, in order; the one from the control endpoint comes last.
    QList<DanmakuPacket> packets;
    // All messages are split into packets again on each try, until the control comment shows up
    // among them.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            packets.clear();
            for (const QByteArray& message : messages)
                packets << danmakuPackets(message);
            for (DanmakuPacket packet : packets) { // a copy: operator[] may add what is missing
                if (packet.body.is_object() && packet.body["info"].is_array() && packet.body["info"][1] == "推")
                    return true;
            }
            return false;
        }(),
        10000);
    // The first packet is the join reply.
    QCOMPARE(packets.first().operation, quint32(danmaku::JoinReplyOperation));
    const Json notice
        = Json::parse(R"({"cmd": "LOG_IN_NOTICE", "data": {"notice_msg": "为保护用户隐私，未登录无法查看他人昵称",
        "image_url": "", "notice_type": 1}})");
    // The notice is counted: exactly one when names are masked, none otherwise.
    int notices = 0;
    for (const DanmakuPacket& packet : packets)
        notices += packet.body.is_object() && packet.body.value("cmd", std::string()) == "LOG_IN_NOTICE" ? 1 : 0;
    QCOMPARE(notices, masked ? 1 : 0);
    if (masked)
        QCOMPARE(packets.at(1).body, notice); // right after the join reply

    // Each comment's info[2] holds the sender as [uid, name]. Masked, the uid is 0 and the name
    // keeps its first character: "小明" becomes "小***". Control comments come from uid 20000.
    int comments = 0;
    for (DanmakuPacket packet : packets) { // a copy: operator[] may add what is missing
        if (!packet.body.is_object() || packet.body.value("cmd", std::string()) != "DANMU_MSG")
            continue;
        ++comments;
        Json user = packet.body["info"][2];
        const bool fromControl = packet.body["info"][1] == "推";
        const QString name = fromControl ? QStringLiteral("控制台1") : QStringLiteral("小明");
        const int sender = fromControl ? 20000 : 80004;
        QCOMPARE(text(user[1]), masked ? name.left(1) + QStringLiteral("***") : name);
        QCOMPARE(user[0], Json(masked ? 0 : sender));
    }
    // At least the control comment and one of the room's own.
    QVERIFY(comments >= 2);

    // The simulator lists this socket as the room's only connection, with what it made of the
    // join.
    Json connections = parsed(service::httpGet(url(QStringLiteral("/_sim/danmaku/connections"))).body);
    QCOMPARE(connections.size(), std::size_t(1));
    QCOMPARE(connections[0]["room"], Json("730"));
    QCOMPARE(connections[0]["uid"], Json(uid));
    QCOMPARE(connections[0]["loggedIn"], Json(key == QLatin1String("session") && uid == 4242));
    QCOMPARE(connections[0]["namesMasked"], Json(masked));
    QSignalSpy closed(&socket, &QWebSocket::disconnected);
    socket.close();
    // disconnected may already have fired inside close(), so both cases count.
    QVERIFY(closed.count() > 0 || closed.wait(10000));
    // Waits until the simulator has dropped the connection, so the next row again sees exactly
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(QStringLiteral("730")), 0, 10000);
}

// Pages, pictures and streams must not get the login cookie; the API endpoints may.
void TestLiveSimLogin::leaksListTheCookieWhereItDoesNotBelong_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<bool>("leak"); // when it carries SESSDATA
    QTest::newRow("FLV stream") << "/stream/730/80.flv" << true;
    QTest::newRow("today's FLV stream") << "/live-bvc/730/live_730_80.flv" << true;
    QTest::newRow("HLS playlist") << "/hls/730/80/ts/index.m3u8" << true;
    QTest::newRow("list page") << "/pages/vtb" << true;
    QTest::newRow("face") << "/images/face/7301.png" << true;
    QTest::newRow("signing key picture") << "/bfs/wbi/7cd084941338484aae1ad9425b84077c.png" << true;
    QTest::newRow("room page") << "/room/730" << true;
    QTest::newRow("bare room page") << "/730" << true;
    QTest::newRow("area page") << "/room/p/eden/area-tags?parentAreaId=9&areaId=0" << true;
    QTest::newRow("room API") << "/room/v1/Room/get_info?room_id=730" << false;
    QTest::newRow("play info") << "/xlive/web-room/v2/index/getRoomPlayInfo?room_id=730&qn=80" << false;
    QTest::newRow("nav") << "/x/web-interface/nav" << false;
    QTest::newRow("QR login") << "/x/passport-login/web/qrcode/generate" << false;
}

void TestLiveSimLogin::leaksListTheCookieWhereItDoesNotBelong()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(bool, leak);
    // The log is looked up by path without the query.
    const QString path = pathAndQuery.section(QLatin1Char('?'), 0, 0);
    const service::HttpHeaders referer {{"Referer", "https://live.bilibili.com/730"}};
    // The first request carries no cookie, the second carries SESSDATA; only the second can leak.
    service::httpGetWith(url(pathAndQuery), referer);
    // Any value counts, a session's or not.
    service::httpGetWith(url(pathAndQuery), referer + service::HttpHeaders {{"Cookie", "buvid3=A; SESSDATA=anything"}});
    Json requests = sim->requests(path);
    QCOMPARE(requests.size(), std::size_t(2));
    // Each logged request records whether it carried SESSDATA.
    QCOMPARE(requests[0]["sessdata"], Json(false));
    QCOMPARE(requests[1]["sessdata"], Json(true));
    Json leaks = sim->loginLeaks();
    QCOMPARE(leaks.size(), std::size_t(leak ? 1 : 0));
    if (leak) {
        QCOMPARE(leaks[0]["method"], Json("GET"));
        QCOMPARE(text(leaks[0]["path"]), path);
        // The leak is the second request: its time matches that request's log entry.
        QCOMPARE(leaks[0]["timeMs"], requests[1]["timeMs"]);
    }
}

QTEST_GUILESS_MAIN(TestLiveSimLogin)
#include "test_live_sim_login.moc"
