#pragma once

#include "service/Login.h"

#include <QMutex>
#include <QObject>
#include <QUrl>
#include <optional>

namespace service {

// Tells, from whatever thread noticed it, that the service no longer took the run's login and
// that the session dropped it.
class LoginWatch : public QObject
{
    Q_OBJECT
signals:
    void loginDropped();
};

// The account this run is logged in with, if any, and where its cookie may go. Any thread: the
// login sits behind a mutex of its own, and the watch's signal reaches whoever listens.
class SessionLogin
{
public:
    void set(const std::optional<Login>& login);
    std::optional<Login> get() const;
    // Drops the login when it is still sent (one given meanwhile stays); whether it did.
    bool dropIfStill(const Login& sent);

    // Whether url is on the origin (scheme, host and port) of the liveApi, mainApi or passport
    // endpoint: the endpoints the login was made with, since it is kept by the passport's.
    static bool isAccountHost(const QUrl& url);

    LoginWatch& watch() { return m_watch; }

private:
    mutable QMutex m_mutex;
    std::optional<Login> m_login;
    LoginWatch m_watch;
};

} // namespace service
