// The QR login as a user makes it: "设置" → "登录", the code scanned and confirmed on the
// "phone" (the simulator's control requests), the tile then at 原画 with real names in its
// comments; the login kept in a keyring across a restart and ended by "退出登录"; a kept login
// the service no longer takes dropped at start; and without a keyring, a login for the run only
// that no file ever holds. The cookie never reaches a stream, list page or picture.
#include "MenuBar.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "support/KeyringSession.h"
#include "support/LiveSim.h"
#include "support/QrReader.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kRoom = "22220001";
const char* const kPlayInfoPath = "/xlive/web-room/v2/index/getRoomPlayInfo";
const QString kDialogTitle = QStringLiteral("扫码登录");

const char* const kScenario = R"({"protocol": "current",
  "account": {"uid": 4242, "uname": "登录测试"},
  "rooms": [
  {"roomId": 22220001, "uid": 70001, "uname": "主播甲", "title": "one", "liveStatus": 1,
   "qualities": [10000, 400, 250, 80], "stream": {"speed": 1, "burstMs": 4000},
   "comments": {"intervalMs": 500, "texts": ["早上好"], "users": [{"uid": 90001, "uname": "小明"}]}}
]})";

QString text(const Json& entry, const char* key)
{
    return QString::fromStdString(entry.value(key, std::string()));
}

QString cookieOf(const Json& entry)
{
    return entry.contains("headers") ? QString::fromStdString(entry["headers"].value("cookie", std::string()))
                                     : QString();
}

// Whether the simulator saw a play-info request for quality 10000 with the account's cookie, and
// then a stream of that quality, since the log was cleared.
bool playsAtOriginalQualityLoggedIn(const LiveSim& sim)
{
    bool asked = false;
    for (const Json& entry : sim.requests(QString::fromLatin1(kPlayInfoPath))) {
        if (text(entry, "query").contains(QLatin1String("qn=10000"))
            && cookieOf(entry).contains(QLatin1String("SESSDATA=")))
            asked = true;
    }
    if (!asked)
        return false;
    for (const Json& entry : sim.log()) {
        const QString path = text(entry, "path");
        if (text(entry, "kind") == QLatin1String("http") && path.startsWith(QLatin1String("/live-bvc/"))
            && path.contains(QLatin1String("_10000")))
            return true;
    }
    return false;
}

// Whether every play-info request since the log was cleared went without the account's cookie
// (and there was at least one).
bool asksAsAGuest(const LiveSim& sim)
{
    const Json requests = sim.requests(QString::fromLatin1(kPlayInfoPath));
    if (requests.empty())
        return false;
    for (const Json& entry : requests) {
        if (cookieOf(entry).contains(QLatin1String("SESSDATA=")))
            return false;
    }
    return true;
}

// The room's danmaku connection joined as the account, and is sent real names.
bool joinedAsTheAccount(const LiveSim& sim)
{
    for (const Json& connection : sim.danmakuConnections()) {
        if (connection.value("room", std::string()) == kRoom && connection.value("loggedIn", false)
            && !connection.value("namesMasked", true) && connection.value("uid", 0) == 4242)
            return true;
    }
    return false;
}

bool unlike(QRgb p, QRgb background)
{
    return qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background)) + qAbs(qBlue(p) - qBlue(background))
        > 120;
}

// How wide the text of a menu's last entry is: the lowest band of rows that hold text (pixels
// unlike the menu's background), measured from its first such column to its last. The menu's
// frame is left out.
int lastEntryWidth(const QImage& menu)
{
    constexpr int kFrame = 4;
    const QRgb background = menu.pixel(menu.width() - kFrame - 1, menu.height() - kFrame - 1);
    const auto rowHasText = [&](int y) {
        for (int x = kFrame; x < menu.width() - kFrame; ++x) {
            if (unlike(menu.pixel(x, y), background))
                return true;
        }
        return false;
    };
    int bottom = menu.height() - kFrame - 1;
    while (bottom >= kFrame && !rowHasText(bottom))
        --bottom;
    int top = bottom;
    while (top > kFrame && rowHasText(top - 1))
        --top;
    int first = -1;
    int last = -1;
    for (int x = kFrame; x < menu.width() - kFrame; ++x) {
        for (int y = top; y <= bottom; ++y) {
            if (unlike(menu.pixel(x, y), background)) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// How wide the text of "设置"'s last entry is now; the menu is closed again.
int loginEntryWidth(ProgramRun& run)
{
    const QRect menu = MenuBar::openSettingsMenu(run);
    if (menu.isNull())
        return -1;
    const int width = lastEntryWidth(run.screen().grab(menu));
    UserInput::keys({QStringLiteral("Escape")});
    QTest::qWait(300);
    return width;
}

// Chooses "设置"'s last entry ("登录" or "退出登录 (…)") from the keyboard.
bool chooseLoginEntry(ProgramRun& run)
{
    if (MenuBar::openSettingsMenu(run).isNull())
        return false;
    // Up from a menu without a chosen entry goes to its last one.
    return UserInput::keys({QStringLiteral("Up"), QStringLiteral("Return")});
}

unsigned long waitForDialog(ProgramRun& run, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (const unsigned long dialog = run.screen().findWindow(kDialogTitle))
            return dialog;
        QTest::qWait(100);
    }
    return 0;
}

bool dialogGone(ProgramRun& run, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!run.screen().findWindow(kDialogTitle))
            return true;
        QTest::qWait(200);
    }
    return false;
}

QString newestCodeUrl(const LiveSim& sim)
{
    const Json keys = sim.login().value("keys", Json::array());
    return keys.empty() ? QString() : text(keys.back(), "url");
}

// Logs in as a user does: "登录", the QR code read off the screen (it must be the login page the
// login host named), scanned and confirmed on the "phone". Returns the session's SESSDATA.
QByteArray logInAsAUser(ProgramRun& run, LiveSim& sim)
{
    if (!chooseLoginEntry(run)) {
        qWarning("could not choose the login entry");
        return {};
    }
    const unsigned long dialog = waitForDialog(run);
    if (!dialog) {
        qWarning("no \"扫码登录\" dialog");
        return {};
    }
    QString read;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && read.isEmpty()) {
        read = readQrCode(run.screen().grab(run.screen().geometry(dialog)));
        if (read.isEmpty())
            QTest::qWait(300);
    }
    const QString url = newestCodeUrl(sim);
    if (read.isEmpty() || read != url) {
        qWarning("the QR code reads \"%s\", the login host named \"%s\"", qPrintable(read), qPrintable(url));
        return {};
    }
    const QByteArray key = QByteArray::fromStdString(
        Json {{"key", QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("qrcode_key")).toStdString()}}.dump());
    sim.control(QStringLiteral("login/scan"), key);
    QTest::qWait(1500);
    sim.control(QStringLiteral("login/confirm"), key);
    if (!dialogGone(run, 20000)) {
        qWarning("the dialog stayed after the login was confirmed");
        return {};
    }
    const Json sessions = sim.login().value("sessions", Json::array());
    return sessions.empty() ? QByteArray()
                            : QByteArray::fromStdString(sessions.back().value("sessdata", std::string()));
}

// The requests that carried the account's cookie to a stream, list page, picture or room page
// since the log was cleared ("[]" when none).
std::string leaks(const LiveSim& sim)
{
    return sim.loginLeaks().dump();
}

// Starts the program and waits for its main window.
bool startShown(ProgramRun& run)
{
    return run.start() && run.waitForMainWindow();
}

// Every file under folder, as bytes, with its path.
QList<QPair<QString, QByteArray>> filesUnder(const QString& folder)
{
    QList<QPair<QString, QByteArray>> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.append({file.fileName(), file.readAll()});
    }
    return files;
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
        QVERIFY2(UserInput::available(), "xdotool is needed");
    }
    void loginKeptInTheKeyring();
    void expiredKeptLoginIsDropped();
    void withoutAKeyringTheLoginLastsTheRun();
    void aKeyringThatAnswersLateHoldsNothingUp();
};

void TestLogin::loginKeptInTheKeyring()
{
    KeyringSession keyring;
    QVERIFY2(keyring.started(), qPrintable(keyring.error()));
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({kRoom, "0", "0", "0"}, 2, 10000).record());
    run.setBusAddress(keyring.busAddress());

    // A viewer who is not logged in: capped, and names masked.
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(asksAsAGuest(sim) && sim.connectionCount(kRoom) == 1, 30000);
    QVERIFY(!joinedAsTheAccount(sim));
    const int loggedOutWidth = loginEntryWidth(run);
    QVERIFY(loggedOutWidth > 0);

    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    const QByteArray sessdata = logInAsAUser(run, sim);
    QVERIFY2(!sessdata.isEmpty(), run.output().constData());
    // The tile asks again as the account: 原画, and the comments' real names.
    QTRY_VERIFY_WITH_TIMEOUT(playsAtOriginalQualityLoggedIn(sim), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(joinedAsTheAccount(sim), 30000);
    // The entry now names the account: "退出登录 (登录测试)" is far wider than "登录".
    const int loggedInWidth = loginEntryWidth(run);
    QVERIFY2(loggedInWidth > loggedOutWidth + 40,
        qPrintable(QStringLiteral("%1 vs %2").arg(loggedInWidth).arg(loggedOutWidth)));
    QVERIFY(!run.output().contains(sessdata));
    QVERIFY(run.closeAndWait());

    // The next start is logged in from the keyring before the tile asks for anything.
    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(playsAtOriginalQualityLoggedIn(sim), 30000);
    for (const Json& entry : sim.requests(QString::fromLatin1(kPlayInfoPath)))
        QVERIFY(cookieOf(entry).contains(QStringLiteral("SESSDATA=") + QString::fromLatin1(sessdata)));
    QVERIFY(!run.screen().findWindow(kDialogTitle));

    // "退出登录" ends it, in the keyring too.
    QVERIFY(chooseLoginEntry(run));
    QTRY_VERIFY_WITH_TIMEOUT(loginEntryWidth(run) == loggedOutWidth, 10000);
    QVERIFY(run.closeAndWait());
    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(asksAsAGuest(sim) && sim.connectionCount(kRoom) == 1, 30000);
    QVERIFY(!joinedAsTheAccount(sim));

    // Streams, list pages, pictures and room pages never saw the cookie.
    QCOMPARE(leaks(sim), std::string("[]"));
    QVERIFY(run.closeAndWait());
}

void TestLogin::expiredKeptLoginIsDropped()
{
    KeyringSession keyring;
    QVERIFY2(keyring.started(), qPrintable(keyring.error()));
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({kRoom, "0", "0", "0"}, 2, 10000).record());
    run.setBusAddress(keyring.busAddress());
    QVERIFY2(startShown(run), run.output().constData());
    const int loggedOutWidth = loginEntryWidth(run);
    const QByteArray sessdata = logInAsAUser(run, sim);
    QVERIFY2(!sessdata.isEmpty(), run.output().constData());
    QVERIFY(run.closeAndWait());

    // The service ends the session while the program is closed; the kept login is checked at
    // the next start, found expired, and dropped with one line and a notice in the entry.
    sim.control(QStringLiteral("login/revoke"), "{}");
    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("going on without"), 30000);
    bool checked = false;
    for (const Json& nav : sim.requests(QStringLiteral("/x/web-interface/nav")))
        checked = checked || cookieOf(nav).contains(QString::fromLatin1(sessdata));
    QVERIFY(checked);
    QTest::qWait(2000);
    QCOMPARE(run.output().count("going on without"), 1);
    // "登录 (登录已过期)" is far wider than "登录".
    QVERIFY(loginEntryWidth(run) > loggedOutWidth + 40);
    QVERIFY(run.closeAndWait());

    // Gone from the keyring as well: the next start has nothing to check and asks as a guest.
    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(asksAsAGuest(sim), 30000);
    for (const Json& nav : sim.requests(QStringLiteral("/x/web-interface/nav")))
        QVERIFY(!cookieOf(nav).contains(QLatin1String("SESSDATA")));
    QVERIFY(!run.output().contains("going on without"));
    QCOMPARE(loginEntryWidth(run), loggedOutWidth);
    QVERIFY(run.closeAndWait());
}

void TestLogin::withoutAKeyringTheLoginLastsTheRun()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({kRoom, "0", "0", "0"}, 2, 10000).record());
    QVERIFY2(startShown(run), run.output().constData()); // on a bus where nothing listens
    QTRY_VERIFY_WITH_TIMEOUT(asksAsAGuest(sim), 30000);

    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    const QByteArray sessdata = logInAsAUser(run, sim);
    QVERIFY2(!sessdata.isEmpty(), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(playsAtOriginalQualityLoggedIn(sim), 30000);
    QVERIFY(run.closeAndWait());

    // No file of the program's or its data folder holds the cookie or the token (the settings
    // record was saved at the close; the program's output is among the files).
    const QList<QPair<QString, QByteArray>> files = filesUnder(run.folder());
    QVERIFY(files.size() > 3);
    for (const auto& [path, bytes] : files)
        QVERIFY2(!bytes.contains(sessdata), qPrintable(path));

    // The next start knows nothing of it.
    QCOMPARE(leaks(sim), std::string("[]"));
    sim.clearLog();
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(asksAsAGuest(sim) && sim.connectionCount(kRoom) == 1, 30000);
    QVERIFY(!joinedAsTheAccount(sim));
    QCOMPARE(leaks(sim), std::string("[]"));
    QVERIFY(run.closeAndWait());
}

// A keyring that a user is slow to unlock answers the program's start only after 15 s: the
// program goes on as a guest meanwhile, its window answers throughout, and the late answer
// changes nothing.
void TestLogin::aKeyringThatAnswersLateHoldsNothingUp()
{
    KeyringSession keyring;
    QVERIFY2(keyring.started(), qPrintable(keyring.error()));
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({kRoom, "0", "0", "0"}, 2, 10000).record());
    run.setBusAddress(keyring.busAddress());

    keyring.freeze();
    QElapsedTimer frozen;
    frozen.start();
    QVERIFY2(startShown(run), run.output().constData());
    QTRY_VERIFY_WITH_TIMEOUT(asksAsAGuest(sim) && sim.connectionCount(kRoom) == 1, 30000);
    const int guestWidth = loginEntryWidth(run);
    QVERIFY2(guestWidth > 0, "the settings menu did not open while the keyring kept silent");

    QTest::qWait(int(std::max<qint64>(0, 15000 - frozen.elapsed())));
    keyring.thaw();
    QTest::qWait(5000);
    QVERIFY2(run.running(), run.output().constData());
    QCOMPARE(loginEntryWidth(run), guestWidth);
    const qint64 held = run.longestGuiHoldMs();
    qInfo("longest time the window did not answer: %lld ms", held);
    QVERIFY(held >= 0);
    QVERIFY2(held < 1000, qPrintable(QString::number(held)));
    QVERIFY(run.closeAndWait());
    QCOMPARE(run.exitCode(), 0);
}

QTEST_MAIN(TestLogin)
#include "tst_e2e_login.moc"
