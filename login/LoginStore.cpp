#include "login/LoginStore.h"

#include "service/Endpoints.h"
#include "service/Report.h"

#include <QTimer>
#include <QUrl>
#include <memory>
#include <qt5keychain/keychain.h>

namespace login {

namespace {

const QString kService = QStringLiteral("Vistomar");

// A login belongs to the login host that made it: one made against a stand-in of the service
// (a test, the demo) never takes the place of the real one, nor is sent where it was not made.
QString keyOfLoginHost()
{
    return QStringLiteral("login@") + QUrl(service::Endpoints::current().passport).authority();
}

void configure(QKeychain::Job* job)
{
    job->setKey(keyOfLoginHost());
    job->setInsecureFallback(false); // a secret is never written in the clear
}

} // namespace

LoginStore::LoginStore(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<std::optional<service::Login>>();
}

void LoginStore::run(QKeychain::Job* job, std::function<void(QKeychain::Job*, bool timedOut)> answered)
{
    // Whichever comes first, the answer or the bound, is told; the other is ignored. A keyring
    // that is slow to unlock may answer long after the bound: the job (which deletes itself
    // once it has answered) then still finds its state here. The bound is the job's child, so
    // that it goes with the job and nothing is freed twice, whatever the order.
    auto done = std::make_shared<bool>(false);
    auto* bound = new QTimer(job);
    bound->setSingleShot(true);
    connect(job, &QKeychain::Job::finished, this, [done, answered](QKeychain::Job* finished) {
        if (std::exchange(*done, true))
            return;
        answered(finished, false);
    });
    connect(bound, &QTimer::timeout, this, [done, job, answered] {
        if (std::exchange(*done, true))
            return;
        answered(job, true);
    });
    bound->start(kAnswerMs);
    job->start();
}

void LoginStore::restore()
{
    auto* job = new QKeychain::ReadPasswordJob(kService, this);
    configure(job);
    run(job, [this](QKeychain::Job* job, bool timedOut) {
        if (timedOut || (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)) {
            service::report(service::Severity::Handled,
                QStringLiteral("login: no keyring answers (%1); a login lasts for this run only")
                    .arg(timedOut ? QStringLiteral("no answer in time") : job->errorString()));
            emit restored(std::nullopt, false);
            return;
        }
        if (job->error() == QKeychain::EntryNotFound) {
            emit restored(std::nullopt, true);
            return;
        }
        const auto login = service::readKeptLogin(static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData());
        if (!login)
            service::report(service::Severity::Handled, QStringLiteral("login: the kept login is damaged; ignored"));
        emit restored(login, true);
    });
}

void LoginStore::keep(const service::Login& login)
{
    auto* job = new QKeychain::WritePasswordJob(kService, this);
    configure(job);
    job->setBinaryData(service::keptLogin(login));
    run(job, [this](QKeychain::Job* job, bool timedOut) {
        const bool ok = !timedOut && job->error() == QKeychain::NoError;
        if (!ok)
            service::report(service::Severity::Handled,
                QStringLiteral("login: the keyring did not keep the login (%1); it lasts for this run only")
                    .arg(timedOut ? QStringLiteral("no answer in time") : job->errorString()));
        emit kept(ok);
    });
}

void LoginStore::forget()
{
    auto* job = new QKeychain::DeletePasswordJob(kService, this);
    configure(job);
    run(job, [](QKeychain::Job* job, bool timedOut) {
        if (!timedOut && job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            service::report(service::Severity::Handled,
                QStringLiteral("login: the keyring did not remove the login (%1)").arg(job->errorString()));
    });
}

} // namespace login
