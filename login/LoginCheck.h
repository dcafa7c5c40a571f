#pragma once

#include "service/Login.h"

#include <QThread>
#include <atomic>

namespace login {

// Asks the service once, on a thread of its own, whether a kept login still holds (nav).
class LoginCheck : public QThread
{
    Q_OBJECT
public:
    LoginCheck(const service::Login& login, QObject* parent = nullptr);
    ~LoginCheck() override;

signals:
    // state is a service::NavLogin::State; name is the account's name when logged in.
    void answered(int state, const QString& name);

protected:
    void run() override;

private:
    const service::Login login;
    std::atomic<bool> keepGoing {true};
};

} // namespace login
