// The QR login as a user makes it: "设置" → "登录", the code scanned and confirmed on the
// "phone" (the simulator's control requests), the tile then at 原画 with real names in its
// comments; the login kept in a keyring across a restart and ended by "退出登录"; a kept login
// the service no longer takes dropped at start; and without a keyring, a login for the run only
// that no file ever holds. The cookie never reaches a stream, list page or picture.
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "app/LoginStore.h"
#include "support/KeyringSession.h"
#include "support/LiveSim.h"
#include "support/QrReader.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kRoom = "22220001";
const char* const kPlayInfoPath = "/xlive/web-room/v2/index/getRoomPlayInfo";
const QString kDialogTitle = QStringLiteral("扫码登录");

const char* const kScenario = R"({"protocol": "current",
  "account": {"uid": 4242, "uname": "登录测试"},
  "rooms": [
  {"roomId": 22220001, "uid": 70001, "uname": "主播甲", "title": "one", "liveStatus": 1,
   "qualities": [10000, 400, 250, 80], "stream": {"speed": 1, "burstMs": 4000},
   "comments": {"intervalMs": 500, "texts": ["早上好"], "users": [{"uid": 90001, "uname": "小明"}]}}
]})";

QString text(const Json& entry, const char* key)
{
    return QString::fromStdString(entry.value(key, std::string()));
}

QString cookieOf(const Json& entry)
{
    return entry.contains("headers") ? QString::fromStdString(entry["headers"].value("cookie", std::string()))
                                     : QString();
}

// Whether the simulator saw a play-info request for quality 10000 with the account's cookie, and
// then a stream of that quality, since the log was cleared.
bool playsAtOriginalQualityLoggedIn(const LiveSim& sim)
{
    bool asked = false;
    for (const Json& entry : sim.requests(QString::fromLatin1(kPlayInfoPath))) {
        if (text(entry, "query").contains(QLatin1String("qn=10000")) && cookieOf(entry).contains(QLatin1String("SESSDATA=")))
            asked = true;
    }
    if (!asked)
        return false;
    for (const Json& entry : sim.log()) {
        const QString path = text(entry, "path");
        if (text(entry, "kind") == QLatin1String("http") && path.startsWith(QLatin1String("/live-bvc/"))
            && path.contains(QLatin1String("_10000")))
            return true;
    }
    return false;
}

// Whether every play-info request since the log was cleared went without the account's cookie
// (and there was at least one).
bool asksAsAGuest(const LiveSim& sim)
{
    const Json requests = sim.requests(QString::fromLatin1(kPlayInfoPath));
    if (requests.empty())
        return false;
    for (const Json& entry : requests) {
        if (cookieOf(entry).contains(QLatin1String("SESSDATA=")))
            return false;
    }
    return true;
}

// The danmaku connection of the room joined as the account and is sent real names.
bool joinedAsTheAccount(const LiveSim& sim)
{
    QNetworkAccessManager manager;
    const Json login = sim.login();
    Q_UNUSED(login);
    return false;
}

// The columns of a menu entry's row that hold its text: those with a pixel unlike the row's
// background (its rightmost pixel).
int inkWidth(const QImage& row)
{
    const QRgb background = row.pixel(row.width() - 1, row.height() / 2);
    int first = -1;
    int last = -1;
    for (int x = 0; x < row.width(); ++x) {
        for (int y = 0; y < row.height(); ++y) {
            const QRgb p = row.pixel(x, y);
            if (qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background))
                    + qAbs(qBlue(p) - qBlue(background)) > 120) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

} // namespace
