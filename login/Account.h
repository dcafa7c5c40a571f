#pragma once

#include "service/Login.h"

#include <QObject>
#include <memory>
#include <optional>

namespace login {

class LoginCheck;
class LoginStore;

// The run's account as the user sees it: logged in or not, its name, whether the keyring
// keeps the login, and whether a kept login has just expired. The login itself lives in the
// service session; this keeps it in the keyring, checks a kept one once at start, and drops
// it when the service no longer takes it.
class Account : public QObject
{
    Q_OBJECT
public:
    explicit Account(QObject* parent = nullptr);
    ~Account() override;

    // Reads the kept login from the keyring and hands it to the service session, then asks the
    // service once whether it still holds. Nothing waits for the keyring: restoreSettled() tells
    // when it has answered, or when waitMs have gone by without an answer (the splash screen
    // shows meanwhile); a later answer is taken when it comes, as a new login.
    void restore(int waitMs);

    // A login the user just made: to the session and the keyring; loggedInNow().
    void logIn(const service::Login& login);
    // Out of the session and the keyring.
    void logOut();

    bool loggedIn() const;
    QString name() const;
    // Whether a keyring answered (a login then outlasts the run).
    bool keyringAnswers() const { return keyring; }
    // The menu entry: "登录", "退出登录 (<name>)", or "登录 (登录已过期)" after a login expired.
    QString entryText() const;

    static constexpr int kRestoreWaitMs = 3000;

signals:
    void changed();
    // The run has a new login: the tiles ask again as a logged-in viewer.
    void loggedInNow();
    // Once per restore(): the keyring answered, or gave no answer in time.
    void restoreSettled();

private:
    void restored(const std::optional<service::Login>& login, bool keyringAnswered);
    void checked(int state, const QString& name);
    void dropExpired();
    void settleRestore();

    LoginStore* store;
    std::unique_ptr<LoginCheck> check;
    QByteArray checkedSessdata;
    bool keyring = true;
    bool expired = false;
    bool restoreWaitOver = false;
};

} // namespace login
