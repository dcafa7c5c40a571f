// libFuzzer entry point for what the simulator's login model reads from clients and tests: the
// Cookie header (the SESSDATA in it), danmaku join bodies, the bodies of the login control
// requests, the scenario's account keys, names to mask, paths and log entries. None of it may
// crash, and a session handed out must be known by its cookie and by nothing else.
//
// Input: up to the first newline, a Cookie header value; the rest, a text used as JSON body,
// scenario, join body, log, name and path all at once.
#include "tools/live-sim/LoginModel.h"
#include "tools/live-sim/SimState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

livesim::HttpRequest withCookie(const QByteArray& cookie)
{
    livesim::HttpRequest request;
    request.method = "GET";
    request.path = request.target = "/x/web-interface/nav";
    request.headers.append({"Cookie", cookie});
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int newline = input.indexOf('\n');
    const QByteArray cookie = newline < 0 ? input : input.left(newline);
    const QByteArray rest = newline < 0 ? QByteArray() : input.mid(newline + 1);
    const QString restText = QString::fromUtf8(rest);
    const livesim::Json restJson
        = livesim::Json::parse(rest.constData(), rest.constData() + rest.size(), nullptr, false);

    // The cookie readers agree with each other, and a value never runs past its cookie.
    const QByteArray sessdata = livesim::login::sessdataOf({cookie});
    check(!sessdata.contains(';'));
    check(sessdata.isEmpty() || cookie.contains("SESSDATA=" + sessdata));
    check(sessdata.isEmpty() || livesim::login::carriesSessdata(withCookie(cookie)));

    const QString masked = livesim::login::maskedName(restText);
    check(masked.endsWith(QLatin1String("***")) && masked.size() <= 5);
    livesim::login::isLeakPath(restText);
    livesim::login::leaks(restJson.is_array() ? restJson : livesim::Json::array({restJson}));
    livesim::login::joinClaim(rest);

    // The model under a scenario of any shape, asked with bodies and keys of any shape.
    livesim::SimState state(restJson);
    state.httpBase = QStringLiteral("http://127.0.0.1:1");
    livesim::LoginModel& login = state.login();
    login.generate();
    for (const auto mark :
        {livesim::LoginModel::Mark::Scan, livesim::LoginModel::Mark::Confirm, livesim::LoginModel::Mark::Expire}) {
        const int status = login.mark(mark, rest);
        check(status == 200 || status == 400 || status == 404);
    }
    QList<QByteArray> setCookies;
    // Any Host header gives a domain without its port.
    const QByteArray domain = livesim::LoginModel::cookieDomain(cookie);
    check(domain.startsWith('[') || !domain.contains(':'));
    const QByteArray polled = login.poll(QString::fromUtf8(cookie), domain, &setCookies);
    const livesim::Json answer
        = livesim::Json::parse(polled.constData(), polled.constData() + polled.size(), nullptr, false);
    check(answer.is_object() && answer.contains("data") && answer["data"].is_object());
    check(login.sessionUid(withCookie(cookie)) == 0); // nothing was handed out yet
    check(login.guestQualityCap(withCookie(cookie)) >= 0);

    // A login confirmed now is known by its cookie, among whatever else the header holds.
    livesim::Json scenario = restJson.is_object() ? restJson : livesim::Json::object();
    scenario["qrLifetimeMs"] = 180000;
    livesim::SimState fresh(scenario);
    livesim::LoginModel& second = fresh.login();
    second.generate();
    check(second.mark(livesim::LoginModel::Mark::Confirm, QByteArray()) == 200);
    const livesim::Json overview = second.overview();
    const QString key = QString::fromStdString(overview["keys"][0]["key"].get<std::string>());
    second.poll(key, "127.0.0.1", &setCookies);
    check(setCookies.size() == 4);
    const livesim::Json sessions = second.overview()["sessions"];
    check(sessions.size() == 1);
    const QByteArray value = QByteArray::fromStdString(sessions[0]["sessdata"].get<std::string>());
    const qint64 uid = sessions[0]["uid"].get<qint64>();
    check(uid > 0);
    check(second.sessionUid(withCookie("SESSDATA=" + value + "; " + cookie)) == uid);
    check(second.guestQualityCap(withCookie("SESSDATA=" + value)) == 0);
    second.revoke();
    check(second.sessionUid(withCookie("SESSDATA=" + value)) == 0);
    return 0;
}
