/*
 * Runs the QR login: one ticket request, then polls spaced by pause(). Every blocking request gets
 * keepGoing, and after each one a cleared flag ends run without a signal. Expired, Confirmed and
 * refused end the run. Scanned is told only once.
 */
#include "login/QrLoginPoller.h"

#include "service/ServiceSession.h"

#include <QElapsedTimer>

namespace login {

QrLoginPoller::QrLoginPoller(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<service::Login>();
}

QrLoginPoller::~QrLoginPoller()
{
    stop();
    wait();
}

void QrLoginPoller::stop()
{
    keepGoing = false;
}

bool QrLoginPoller::pause(int ms)
{
    constexpr int kStepMs = 100;
    QElapsedTimer waited;
    // The wait runs in 100 ms sleeps, so stop() is noticed within about one step. A 1000 ms pause
    // is at most about ten steps.
    waited.start();
    while (keepGoing.load() && waited.elapsed() < ms)
        msleep(kStepMs);
    return keepGoing.load();
}

void QrLoginPoller::run()
{
    service::ServiceSession& session = service::ServiceSession::instance();
    QString error;
    const std::optional<service::QrTicket> ticket = session.requestQrTicket(keepGoing, &error);
    if (!keepGoing.load())
        return;
    if (!ticket) {
        emit noCode(error);
        return;
    }
    QElapsedTimer age;
    age.start();
    emit codeReady(ticket->url);

    bool toldScanned = false;
    while (pause(kPollIntervalMs)) {
        const service::QrPoll poll = session.pollQrLogin(ticket->key, keepGoing);
        if (!keepGoing.load())
            return;
        switch (poll.state) {
        case service::QrState::Scanned:
            // Later Scanned polls are silent, so the dialog's text is set only once.
            if (!std::exchange(toldScanned, true))
                emit scanned();
            break;
        case service::QrState::Expired:
            emit expired();
            return;
        case service::QrState::Confirmed: {
            if (!poll.login) {
                emit refused();
                return;
            }
            service::Login login = *poll.login;
            const service::NavLogin nav = session.checkLogin(login, keepGoing);
            if (!keepGoing.load())
                return;
            // The name comes from nav only when it reports LoggedIn with a non-empty name.
            // Otherwise the user id stands in for it.
            login.name = nav.state == service::NavLogin::LoggedIn && !nav.name.isEmpty()
                ? nav.name
                : QString::fromLatin1(login.dedeUserId);
            emit confirmed(login);
            return;
        }
        case service::QrState::Waiting:
        case service::QrState::Unknown:
            break;
        }
        // A code the service never called expired is no use after its lifetime either.
        if (age.elapsed() >= kLifetimeMs) {
            // Age counts from codeReady. 180000 ms is about 180 polls at most, and fewer when the
            // requests themselves take time.
            emit expired();
            return;
        }
    }
}

} // namespace login
