/*
 * Keeps the run's login in step between the service session, the keyring store and a single check
 * of a kept login. restore() starts a wait timer and a keyring read at once, and settleRestore()
 * lets only the first of the two emit restoreSettled. A restored login goes into the session only
 * if it holds none, and a LoginCheck is started for it. Its answer counts only while the session
 * still holds that same sessdata. logIn and logOut write to the session and the store directly.
 */
#include "login/Account.h"

#include "login/LoginCheck.h"
#include "login/LoginStore.h"
#include "service/Report.h"
#include "service/ServiceSession.h"

#include <QTimer>
#include <utility>

namespace login {

namespace {

service::ServiceSession& session()
{
    return service::ServiceSession::instance();
}

} // namespace

Account::Account(QObject* parent)
    : QObject(parent)
    , store(new LoginStore(this))
{
    connect(store, &LoginStore::restored, this, &Account::restored);
    // keyringAnswers follows the latest write, so a keyring that stops taking logins shows up here
    // even after restore said it answered.
    connect(store, &LoginStore::kept, this, [this](bool inKeyring) {
        keyring = inKeyring;
        emit changed();
    });
    connect(&session().loginWatch(), &service::LoginWatch::loginDropped, this, [this] {
        // The session dropped it (and said so): the keyring's copy is no use either.
        store->forget();
        expired = true;
        emit changed();
    });
}

Account::~Account() = default;

void Account::restore(int waitMs)
{
    restoreWaitOver = false;
    // Either the timer or the restored answer can come first. For example, if the keyring answers
    // after 1 s, restored() settles then, and the timer at 3 s finds the flag already set and
    // returns.
    QTimer::singleShot(waitMs, this, &Account::settleRestore);
    store->restore();
}

void Account::settleRestore()
{
    // std::exchange sets the flag and returns its old value, so only the first caller gets past
    // this line.
    if (std::exchange(restoreWaitOver, true))
        return;
    emit restoreSettled();
}

void Account::restored(const std::optional<service::Login>& login, bool keyringAnswered)
{
    keyring = keyringAnswered;
    // A login the user made during the wait is not replaced by the kept one.
    if (login && !session().login()) {
        session().setLogin(login);
        expired = false;
        checkedSessdata = login->sessdata;
        // Replacing check destroys any earlier LoginCheck, and its destructor waits for that
        // thread to end.
        check = std::make_unique<LoginCheck>(*login);
        connect(check.get(), &LoginCheck::answered, this, &Account::checked);
        check->start();
        // After the wait is over, the kept login arrives as a new one, so the tiles ask again.
        // Within the wait, restoreSettled covers it.
        if (restoreWaitOver)
            emit loggedInNow();
    }
    emit changed();
    // After the login is in the session: whoever waited for it finds it there.
    settleRestore();
}

void Account::checked(int state, const QString& name)
{
    const std::optional<service::Login> current = session().login();
    // The answer is about the login that was checked: one made or dropped since is left alone.
    if (!current || current->sessdata != checkedSessdata)
        return;
    if (state == service::NavLogin::LoggedOut) {
        dropExpired();
        return;
    }
    // Only a LoggedIn answer with a non-empty, different name changes the login. Any other state
    // leaves it as it is.
    if (state == service::NavLogin::LoggedIn && !name.isEmpty() && name != current->name) {
        service::Login named = *current;
        named.name = name;
        session().setLogin(named);
        store->keep(named);
        emit changed();
    }
}

void Account::dropExpired()
{
    // This makes the drop do nothing if the user logged out in the meantime.
    if (!session().login())
        return;
    session().setLogin(std::nullopt);
    store->forget();
    expired = true;
    service::report(
        service::Severity::Handled, QStringLiteral("login: the kept login has expired; going on without it"));
    emit changed();
}

void Account::logIn(const service::Login& login)
{
    session().setLogin(login);
    expired = false;
    store->keep(login);
    emit changed();
    emit loggedInNow();
}

void Account::logOut()
{
    session().setLogin(std::nullopt);
    store->forget();
    // A deliberate logout clears the expired mark, so the entry goes back to the plain "登录".
    expired = false;
    emit changed();
}

bool Account::loggedIn() const
{
    return session().login().has_value();
}

QString Account::name() const
{
    const std::optional<service::Login> login = session().login();
    return login ? login->name : QString();
}

QString Account::entryText() const
{
    if (const std::optional<service::Login> login = session().login()) {
        // Falls back to the user id when the login has no name.
        QString name = login->name.isEmpty() ? QString::fromLatin1(login->dedeUserId) : login->name;
        // An ampersand would mark a shortcut letter in a menu entry.
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        return QStringLiteral("退出登录 (%1)").arg(name);
    }
    return expired ? QStringLiteral("登录 (登录已过期)") : QStringLiteral("登录");
}

} // namespace login
