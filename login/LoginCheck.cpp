/*
 * Runs one nav check on its own thread. The destructor clears keepGoing and waits, so a check that
 * was called off never emits answered.
 */
#include "login/LoginCheck.h"

#include "service/ServiceSession.h"

namespace login {

LoginCheck::LoginCheck(const service::Login& login, QObject* parent)
    : QThread(parent)
    , login(login)
{ }

LoginCheck::~LoginCheck()
{
    keepGoing = false;
    wait();
}

void LoginCheck::run()
{
    const service::NavLogin nav = service::ServiceSession::instance().checkLogin(login, keepGoing);
    if (keepGoing.load())
        emit answered(int(nav.state), nav.name);
}

} // namespace login
