// The program against today's live service and against the classic one: with the simulator
// asking what today's service asks, the program (protocol "auto") moves to today's form once
// and a room plays with its comments; with the simulator in its classic mode, exactly the
// classic requests go out. A dropped danmaku connection comes back with its comments.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kRoom = "12345678"; // eight digits: a 35-byte classic join

const char* const kScenario = R"({"rooms": [
  {"roomId": 12345678, "uid": 70001, "uname": "a", "title": "one", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 4000}}
]})";

const int kBar = 25; // the overlay's drag bar

struct Panes
{
    QRect danmaku;
    QRect translation;
};

// The overlay standing over a tile: a top-level window smaller than the tile whose corner is
// inside it; its two panes lie one above the other below the bar, a little inside.
Panes panesOver(const X11Screen& screen, const QRect& tile)
{
    for (const QRect& area : screen.topLevelAreas()) {
        if (tile.contains(area.topLeft()) && area.width() < tile.width() && area.height() < tile.height()
            && area.width() > 40 && area.height() > 2 * kBar) {
            const int paneHeight = (area.height() - kBar) / 2;
            const QRect danmaku(area.left() + 3, area.top() + kBar + 3, area.width() - 6, paneHeight - 6);
            return {danmaku, danmaku.translated(0, paneHeight)};
        }
    }
    return {};
}

QString text(const Json& entry, const char* key)
{
    return QString::fromStdString(entry.value(key, std::string()));
}

QString header(const Json& entry, const char* name)
{
    return entry.contains("headers") ? QString::fromStdString(entry["headers"].value(name, std::string())) : QString();
}

QList<Json> entries(const LiveSim& sim, const char* kind, const char* event = nullptr)
{
    QList<Json> found;
    for (const Json& entry : sim.log()) {
        if (text(entry, "kind") == QLatin1String(kind) && (!event || text(entry, "event") == QLatin1String(event)))
            found << entry;
    }
    return found;
}

// The API requests a tile makes.

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void todaysServiceThroughTheUpgrade();
    void classicServiceAndADroppedConnection();
};

void TestProtocol::todaysServiceThroughTheUpgrade()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    Json scenario = Json::parse(kScenario);
    scenario["protocol"] = "current";
    LiveSim sim(scenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({kRoom, "0", "0", "0"}, 2, 80).record());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    const QRect area = run.screen().geometry(window);
    const QRect tile = RoomSettings::tileArea(area, 2, 0);
    run.screen().movePointer(RoomSettings::tileArea(area, 2, 3).center());

    QVERIFY2(TileView::seesMovingPattern(run.screen(), tile.adjusted(4, 4, -4, -4), 60000), run.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kRoom), 1, 20000);
    Panes panes;
    QTRY_VERIFY_WITH_TIMEOUT(!(panes = panesOver(run.screen(), tile)).danmaku.isNull(), 10000);
    QVERIFY(TileView::commentShows(sim, run.screen(), panes.danmaku, kRoom, QStringLiteral("大家好 hello"), 10000));
    QVERIFY(TileView::commentShows(
        sim, run.screen(), panes.translation, kRoom, QStringLiteral("【翻译】今天也请多关照"), 10000));

    // The run moved to today's form once: the cookie and the keys were fetched once, and the
    // danmaku joined with a key.
    int withoutCookie = 0;
    for (const Json& request : entries(sim, "http")) {
        if (!text(request, "path").startsWith(QLatin1String("/_sim")) && header(request, "cookie").isEmpty())
            ++withoutCookie;
    }
    // The first API request of the run, whichever part of the program sent it (tile, status
    // poller or hot lists), went out in the classic form; the upgrade then happened once.
    QVERIFY(withoutCookie >= 1);
    QCOMPARE(int(sim.requests(QStringLiteral("/x/frontend/finger/spi")).size()), 1);
    QCOMPARE(int(sim.requests(QStringLiteral("/x/web-interface/nav")).size()), 1);
    QVERIFY(!sim.requests(QStringLiteral("/xlive/web-room/v1/index/getDanmuInfo")).empty());
    const QList<Json> joins = entries(sim, "ws", "message");
    QVERIFY(QByteArray::fromHex(text(joins.last(), "hex").toLatin1()).contains("\"key\""));
    QVERIFY(run.output().contains("today's request form"));

    QVERIFY(run.closeAndWait());
}

void TestProtocol::classicServiceAndADroppedConnection()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({kRoom, "0", "0", "0"}, 2, 80).record());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    const QRect area = run.screen().geometry(window);
    const QRect tile = RoomSettings::tileArea(area, 2, 0);
    run.screen().movePointer(RoomSettings::tileArea(area, 2, 3).center());

    QVERIFY2(TileView::seesMovingPattern(run.screen(), tile.adjusted(4, 4, -4, -4), 60000), run.output().constData());
    QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kRoom), 1, 20000);

    // Exactly the classic requests: no cookie, no signature, nothing of today's service, and
    // the 35-byte join.
    for (const Json& request : entries(sim, "http")) {
        const QString path = text(request, "path");
        QVERIFY2(header(request, "cookie").isEmpty(), qPrintable(path));
        QVERIFY2(
            !text(request, "query").contains("w_rid") && !text(request, "query").contains("wts="), qPrintable(path));
        QVERIFY2(!path.startsWith("/x/") && !path.endsWith("getDanmuInfo"), qPrintable(path));
    }
    const QList<Json> messages = entries(sim, "ws", "message");
    QVERIFY(!messages.isEmpty());
    const QByteArray join = QByteArray::fromHex(text(messages.first(), "hex").toLatin1());
    QCOMPARE(join.size(), 35);
    QCOMPARE(join.left(16).toHex(), QByteArray("00000023001000010000000700000001"));
    QCOMPARE(join.mid(16), QByteArray("{\"roomid\":12345678}"));

    // The server drops the danmaku connection: within 5 s the client is back and comments show.
    Panes panes;
    QTRY_VERIFY_WITH_TIMEOUT(!(panes = panesOver(run.screen(), tile)).danmaku.isNull(), 10000);
    sim.control(QStringLiteral("danmaku/close"), QByteArray("{\"roomId\": \"") + kRoom + "\"}");
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kRoom), 0, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kRoom), 1, 5000);
    QVERIFY(TileView::commentShows(sim, run.screen(), panes.danmaku, kRoom, QStringLiteral("又回来了"), 5000));
    QVERIFY2(sinceDrop.elapsed() < 5000, qPrintable(QString::number(sinceDrop.elapsed())));

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestProtocol)
#include "tst_e2e_protocol.moc"
