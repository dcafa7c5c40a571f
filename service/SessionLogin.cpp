#include "service/SessionLogin.h"

#include "service/Endpoints.h"

#include <QMutexLocker>
#include <tuple>

namespace service {

void SessionLogin::set(const std::optional<Login>& login)
{
    QMutexLocker lock(&m_mutex);
    m_login = login;
}

std::optional<Login> SessionLogin::get() const
{
    QMutexLocker lock(&m_mutex);
    return m_login;
}

bool SessionLogin::dropIfStill(const Login& sent)
{
    QMutexLocker lock(&m_mutex);
    if (!m_login || m_login->sessdata != sent.sessdata)
        return false;
    m_login.reset();
    return true;
}

bool SessionLogin::isAccountHost(const QUrl& url)
{
    // The whole origin counts: the same host over plain http, or on another port, may be
    // someone else's server, and a host whose name only ends like ours is someone else's.
    const auto origin = [](const QUrl& address) {
        const QString scheme = address.scheme().toLower();
        const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
        return std::make_tuple(scheme, address.host().toLower(), address.port(defaultPort));
    };
    if (url.host().isEmpty())
        return false;
    const Endpoints& endpoints = Endpoints::current();
    const auto asked = origin(url);
    for (const QString* address : {&endpoints.liveApi, &endpoints.mainApi, &endpoints.passport}) {
        if (origin(QUrl(*address)) == asked)
            return true;
    }
    return false;
}

} // namespace service
