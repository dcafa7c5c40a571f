#pragma once

#include "service/Login.h"

#include <QObject>
#include <functional>
#include <optional>

namespace QKeychain {
class Job;
}

namespace login {

// The login as the system keyring keeps it (the Secret Service through QtKeychain; never a
// file of ours, and never a plain-text fallback), under service "Vistomar", key "login@<login
// host>" (the passport endpoint's host and port). Every request to the keyring is answered
// by a signal; one the keyring has not answered within kAnswerMs counts as a keyring that
// does not answer.
class LoginStore : public QObject
{
    Q_OBJECT
public:
    explicit LoginStore(QObject* parent = nullptr);

    // Reads the kept login: restored(login or none) with keyringAnswered false when no keyring
    // answered. A damaged entry reads as none.
    void restore();
    // Keeps login in the keyring: kept(true), or kept(false) when no keyring took it.
    void keep(const service::Login& login);
    // Removes the kept login (a keyring that does not answer has none to remove).
    void forget();

    static constexpr int kAnswerMs = 10000;

signals:
    void restored(const std::optional<service::Login>& login, bool keyringAnswered);
    void kept(bool inKeyring);

private:
    // Starts job with its bound; answered(job, timedOut) runs once, whichever comes first.
    void run(QKeychain::Job* job, std::function<void(QKeychain::Job*, bool timedOut)> answered);
};

} // namespace login

Q_DECLARE_METATYPE(std::optional<service::Login>)
