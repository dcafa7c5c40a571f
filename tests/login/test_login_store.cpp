// The login kept in a keyring: on a private session bus with a keyring of its own.
#include "login/LoginStore.h"
#include "support/KeyringSession.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using login::LoginStore;

namespace {

service::Login aLogin()
{
    service::Login login;
    login.sessdata = "7e1d3c%2C1797000000%2Cab12c*d3";
    login.biliJct = "00112233445566778899aabbccddeeff";
    login.dedeUserId = "4242";
    login.dedeUserIdMd5 = "0123456789abcdef";
    login.refreshToken = "ffeeddccbbaa99887766554433221100";
    login.name = QStringLiteral("登录测试");
    return login;
}

struct Restored
{
    std::optional<service::Login> login;
    bool keyringAnswered = false;
};

Restored restore()
{
    LoginStore store; // a fresh store each time: nothing is remembered but in the keyring
    QSignalSpy restored(&store, &LoginStore::restored);
    store.restore();
    if (!restored.wait(LoginStore::kAnswerMs + 5000))
        return {};
    return {restored.at(0).at(0).value<std::optional<service::Login>>(), restored.at(0).at(1).toBool()};
}

bool keep(const service::Login& login)
{
    LoginStore store;
    QSignalSpy kept(&store, &LoginStore::kept);
    store.keep(login);
    return kept.wait(LoginStore::kAnswerMs + 5000) && kept.at(0).at(0).toBool();
}

} // namespace

class TestLoginStore : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KeyringSession> keyring;

private slots:
    void initTestCase()
    {
        keyring = std::make_unique<KeyringSession>();
        QVERIFY2(keyring->started(), qPrintable(keyring->error()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring->busAddress().toUtf8());
    }

    void keptRestoredAndForgotten()
    {
        Restored nothing = restore();
        QVERIFY(nothing.keyringAnswered);
        QVERIFY(!nothing.login);

        const service::Login login = aLogin();
        QVERIFY(keep(login));
        const Restored back = restore();
        QVERIFY(back.keyringAnswered);
        QVERIFY(back.login);
        QCOMPARE(back.login->cookieHeader(), login.cookieHeader());
        QCOMPARE(back.login->refreshToken, login.refreshToken);
        QCOMPARE(back.login->name, login.name);

        // The keyring's files never hold the secrets in the clear.
        QDirIterator files(keyring->folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains(login.sessdata), qPrintable(file.fileName()));
            QVERIFY2(!bytes.contains(login.refreshToken), qPrintable(file.fileName()));
            ++read;
        }
        QVERIFY(read > 0);

        {
            LoginStore store;
            store.forget();
            QTRY_VERIFY_WITH_TIMEOUT(!restore().login, 15000);
        }
        const Restored gone = restore();
        QVERIFY(gone.keyringAnswered);
        QVERIFY(!gone.login);
    }

    // A keyring that answers only after the bound (a user slow to unlock it): each request is
    // told once, as unanswered, the late answers change nothing, and the store goes on working.
    void lateAnswersAreIgnored()
    {
        QVERIFY(keep(aLogin()));
        LoginStore store;
        QSignalSpy restored(&store, &LoginStore::restored);
        QSignalSpy kept(&store, &LoginStore::kept);

        keyring->freeze();
        QElapsedTimer frozen;
        frozen.start();
        store.restore();
        store.keep(aLogin());
        store.forget();
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, LoginStore::kAnswerMs + 5000);
        QTRY_COMPARE_WITH_TIMEOUT(kept.size(), 1, 5000);
        QVERIFY(!restored.at(0).at(0).value<std::optional<service::Login>>());
        QCOMPARE(restored.at(0).at(1).toBool(), false);
        QCOMPARE(kept.at(0).at(0).toBool(), false);

        // The keyring goes on 15 s after it stopped; its answers come in and are let go.
        QTest::qWait(int(std::max<qint64>(0, 15000 - frozen.elapsed())));
        keyring->thaw();
        QTest::qWait(3000);
        QCOMPARE(restored.size(), 1);
        QCOMPARE(kept.size(), 1);

        store.restore();
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 2, LoginStore::kAnswerMs + 5000);
        QVERIFY(restored.at(1).at(1).toBool());
    }
};

QTEST_GUILESS_MAIN(TestLoginStore)
#include "test_login_store.moc"
