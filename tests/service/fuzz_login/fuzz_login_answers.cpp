// libFuzzer entry point for the login's readers: whatever the login host, nav or the keyring
// hands back is read without crashing, hanging or leaking, and what is read is a login whose
// values cannot change what a Cookie header says. The input is the answer, then after the first
// NUL byte (if any) the Set-Cookie lines of the poll's answer.
#include "service/Login.h"

#include <QNetworkCookie>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkLogin(const service::Login& login)
{
    for (const QByteArray* value : {&login.sessdata, &login.biliJct, &login.dedeUserId, &login.dedeUserIdMd5}) {
        check(service::isCookieValue(*value));
        check(!value->contains(';') && !value->contains(' ') && !value->contains('\n'));
    }
    check(login.uid() > 0);
    check(login.name.size() <= service::kMaxAccountNameChars);
    // What the keyring keeps reads back as the same login.
    const auto back = service::readKeptLogin(service::keptLogin(login));
    check(back && back->cookieHeader() == login.cookieHeader() && back->refreshToken == login.refreshToken);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int split = input.indexOf('\0');
    const QByteArray answer = split < 0 ? input : input.left(split);
    QList<QNetworkCookie> cookies;
    if (split >= 0) {
        for (const QByteArray& line : input.mid(split + 1).split('\n'))
            cookies += QNetworkCookie::parseCookies(line);
    }

    if (const auto ticket = service::readQrTicket(answer)) {
        check(!ticket->key.isEmpty() && ticket->key.size() <= 128);
        const QUrl url(ticket->url);
        check(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    }
    const service::QrPoll poll = service::readQrPoll(answer, cookies, QStringLiteral("passport.bilibili.com"));
    check(!poll.login || poll.state == service::QrState::Confirmed);
    if (poll.login)
        checkLogin(*poll.login);
    const service::NavLogin nav = service::readNavLogin(answer);
    check(nav.name.size() <= service::kMaxAccountNameChars);
    if (const auto kept = service::readKeptLogin(answer))
        checkLogin(*kept);
    return 0;
}
