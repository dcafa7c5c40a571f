// The run's account at start: the kept login comes from the keyring without the program
// waiting for it, on a private session bus with a keyring of its own and the simulator as the
// service.
#include "login/Account.h"
#include "login/LoginStore.h"
#include "service/ServiceSession.h"
#include "support/KeyringSession.h"
#include "support/LiveSim.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

service::Login aLogin()
{
    service::Login login;
    login.sessdata = "7e1d3c%2C1797000000%2Cab12c*d3";
    login.biliJct = "00112233445566778899aabbccddeeff";
    login.dedeUserId = "4242";
    login.dedeUserIdMd5 = "0123456789abcdef";
    login.name = QStringLiteral("登录测试");
    return login;
}

} // namespace

class TestAccount : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KeyringSession> keyring;
    std::unique_ptr<LiveSim> sim;

private slots:
    void initTestCase()
    {
        keyring = std::make_unique<KeyringSession>();
        QVERIFY2(keyring->started(), qPrintable(keyring->error()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring->busAddress().toUtf8());
        sim = std::make_unique<LiveSim>(R"({"rooms": []})");
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
        sim->useEndpoints();
    }

    void init() { service::ServiceSession::instance().reset(); }

    // The keyring's answer arrives as a signal: restore() hands back at once, without turning
    // the event loop inside itself, and the kept login is in the session when restoreSettled()
    // says so.
    void restoreHandsBackAtOnceAndTheLoginFollows()
    {
        {
            login::LoginStore store;
            QSignalSpy kept(&store, &login::LoginStore::kept);
            store.keep(aLogin());
            QVERIFY(kept.wait(login::LoginStore::kAnswerMs + 5000));
            QVERIFY(kept.at(0).at(0).toBool());
        }
        login::Account account;
        QSignalSpy settled(&account, &login::Account::restoreSettled);
        QSignalSpy loggedInNow(&account, &login::Account::loggedInNow);
        bool eventLoopTurned = false;
        QTimer::singleShot(0, this, [&] { eventLoopTurned = true; });
        account.restore(login::Account::kRestoreWaitMs);
        QVERIFY(!eventLoopTurned);
        QCOMPARE(settled.count(), 0);
        QVERIFY(settled.wait(login::Account::kRestoreWaitMs + 5000));
        QVERIFY(account.loggedIn());
        QCOMPARE(service::ServiceSession::instance().login()->sessdata, aLogin().sessdata);
        // In place before whoever waited for it starts: not a new login of the run.
        QCOMPARE(loggedInNow.count(), 0);
        QTest::qWait(200);
        QCOMPARE(settled.count(), 1);
    }

    // A keyring that keeps silent holds nothing up either: the wait is over after its bound,
    // once, and a login that comes later is taken as a new one.
    void aSilentKeyringSettlesAfterTheBound()
    {
        login::Account account;
        QSignalSpy settled(&account, &login::Account::restoreSettled);
        bool eventLoopTurned = false;
        QTimer::singleShot(0, this, [&] { eventLoopTurned = true; });
        keyring->freeze();
        account.restore(500);
        QVERIFY(!eventLoopTurned);
        QVERIFY(settled.wait(5000));
        QVERIFY(!account.loggedIn());
        keyring->thaw();
        QTest::qWait(200);
        QCOMPARE(settled.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestAccount)
#include "test_account.moc"
