#include "PacketBuilder.h"
#include "danmaku/PacketCodec.h"
#include "danmaku/RoomPageLookup.h"
#include "danmaku/remoteThread.h"
#include "service/Agents.h"
#include "service/ServiceSession.h"
#include "support/LiveSim.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using danmaku::remoteThread;
using Json = nlohmann::ordered_json;

namespace {

const char* kScenario = R"({
    "rooms": [
        {"roomId": 21919321, "shortId": 123, "uid": 1, "title": "a", "liveStatus": 1},
        {"roomId": 5050, "shortId": 0, "uid": 2, "title": "b", "liveStatus": 1}
    ]
})";

// The WebSocket messages the simulator received, oldest first.
QList<Json> wsMessages(const LiveSim& sim)
{
    QList<Json> messages;
    for (const Json& entry : sim.log()) {
        if (entry.value("kind", "") == "ws" && entry.value("event", "") == "message")
            messages << entry;
    }
    return messages;
}

int wsEvents(const LiveSim& sim, const std::string& event)
{
    int count = 0;
    for (const Json& entry : sim.log()) {
        if (entry.value("kind", "") == "ws" && entry.value("event", "") == event)
            ++count;
    }
    return count;
}

QList<qint64> wsEventTimes(const LiveSim& sim, const std::string& event)
{
    QList<qint64> times;
    for (const Json& entry : sim.log()) {
        if (entry.value("kind", "") == "ws" && entry.value("event", "") == event)
            times << entry.value("timeMs", qint64(0));
    }
    return times;
}

QByteArray hexOf(const Json& entry)
{
    return QByteArray::fromStdString(entry.value("hex", std::string()));
}

// Whether the last join the simulator saw carries a key (today's form).
bool lastJoinHasKey(const LiveSim& sim)
{
    const QList<Json> messages = wsMessages(sim);
    for (int i = messages.size() - 1; i >= 0; --i) {
        const QByteArray bytes = QByteArray::fromHex(hexOf(messages.at(i)));
        if (bytes.size() > 16 && bytes.at(11) == 7)
            return bytes.mid(16).contains("\"key\"");
    }
    return false;
}

int httpRequestsFor(const LiveSim& sim, const QString& suffix)
{
    int count = 0;
    for (const Json& entry : sim.log()) {
        if (entry.value("kind", "") == "http"
            && QString::fromStdString(entry.value("path", std::string())).endsWith(suffix))
            ++count;
    }
    return count;
}

} // namespace

class TestRemoteThread : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LiveSim> sim;

    std::unique_ptr<remoteThread> joinedClient(const QString& room, int heartbeatMs = 0)
    {
        auto client = std::make_unique<remoteThread>(room);
        if (heartbeatMs > 0)
            client->setHeartbeatIntervalForTesting(heartbeatMs);
        client->start();
        return client;
    }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<LiveSim>(kScenario);
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
        sim->useEndpoints();
    }

    void init()
    {
        danmaku::RoomPageLookup::resetBudget();
        sim->control("faults/clear", "{}");
        sim->control("set", R"({"protocol": "classic"})");
        sim->useEndpoints();
        service::ServiceSession::instance().reset();
        sim->clearLog();
    }

    void useProtocol(const QString& protocol)
    {
        service::Endpoints endpoints = sim->endpoints();
        endpoints.protocol = protocol;
        service::Endpoints::setCurrent(endpoints);
    }

    // Today's server: the classic join is closed at once; the client asks for a key, joins
    // again in today's form, and gets its comments in brotli batches. The run has moved: the
    // client's next run, and any other client, join in today's form at once.
    void upgradesWhenTheJoinIsRefused()
    {
        sim->control("set", R"({"protocol": "current"})");
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_VERIFY_WITH_TIMEOUT(sim->connectionCount("5050") == 1 && lastJoinHasKey(*sim), 15000);
        const QList<Json> messages = wsMessages(*sim);
        QCOMPARE(hexOf(messages.first()), danmaku::joinPacket("5050").toHex());
        const QByteArray join = QByteArray::fromHex(hexOf(messages.last()));
        const Json body = Json::parse(join.mid(16).toStdString());
        QCOMPARE(body["roomid"].get<qint64>(), 5050);
        QCOMPARE(body["protover"].get<int>(), 3);
        QCOMPARE(httpRequestsFor(*sim, "/getDanmuInfo"), 1);

        sim->control("comment", R"({"roomId": "5050", "texts": ["A", "B"], "batch": true})");
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("5050")); // the room the connection joined
        QCOMPARE(spy.at(0).at(1).value<danmaku::Comment>().text, QStringLiteral("B"));

        // The next run of the same client joins in today's form at once.
        client->stop();
        QVERIFY(client->wait(5000));
        sim->clearLog();
        client->start();
        QTRY_COMPARE(sim->connectionCount("5050"), 1);
        QCOMPARE(wsEvents(*sim, "connect"), 1);
        QVERIFY(QByteArray::fromHex(hexOf(wsMessages(*sim).first())).contains("\"key\""));

        sim->clearLog();
        auto other = joinedClient("21919321");
        QTRY_COMPARE(sim->connectionCount("21919321"), 1);
        QCOMPARE(wsEvents(*sim, "connect"), 1);
        QVERIFY(QByteArray::fromHex(hexOf(wsMessages(*sim).first())).contains("\"key\""));
    }

    void classicNeverUpgrades()
    {
        sim->control("set", R"({"protocol": "current"})");
        useProtocol("classic");
        auto client = joinedClient("5050");
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        QTRY_COMPARE(wsEvents(*sim, "disconnect"), 1);
        QTest::qWait(1500); // the reconnection, 1 s after the drop, joins in the classic form again
        QCOMPARE(httpRequestsFor(*sim, "/getDanmuInfo"), 0);
        for (const Json& message : wsMessages(*sim))
            QCOMPARE(hexOf(message), danmaku::joinPacket("5050").toHex());
    }

    void currentFromTheStartAndAfterADrop()
    {
        sim->control("set", R"({"protocol": "current"})");
        useProtocol("current");
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_COMPARE(sim->connectionCount("5050"), 1);
        QCOMPARE(wsEvents(*sim, "connect"), 1);
        sim->control("danmaku/close", R"({"roomId": "5050"})");
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "connect"), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("5050"), 1, 5000);
        // Every connection asks for a fresh key.
        QCOMPARE(httpRequestsFor(*sim, "/getDanmuInfo"), 2);
        sim->control("comment", R"({"roomId": "5050", "texts": ["again"]})");
        QTRY_COMPARE(spy.count(), 1);
    }

    void shortIdLookedUp()
    {
        remoteThread client("123");
        // Looked up on the client's thread, not where it is made (the GUI thread).
        QCOMPARE(httpRequestsFor(*sim, "/123"), 0);
        client.start();
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("21919321"), 1, 5000);
        QCOMPARE(client.roomID(), QStringLiteral("21919321"));
        QCOMPARE(httpRequestsFor(*sim, "/123"), 1);
        const Json request = sim->requests("/room/123").at(0);
        QCOMPARE(QString::fromStdString(request["headers"].value("user-agent", std::string())),
            QString::fromLatin1(service::kRoomPageAgent));
    }

    void noLookup_data()
    {
        QTest::addColumn<QString>("room");
        QTest::newRow("four characters") << "1234";
        QTest::newRow("eight digits") << "21919321";
    }
    void noLookup()
    {
        QFETCH(QString, room);
        remoteThread client(room);
        QCOMPARE(client.roomID(), room);
        client.setRoomID("123");
        QCOMPARE(client.roomID(), QStringLiteral("123"));
        QCOMPARE(httpRequestsFor(*sim, "/" + room) + httpRequestsFor(*sim, "/123"), 0);
    }

    void pageWithoutKeyKeepsTheId()
    {
        remoteThread client("0");
        client.start();
        QTRY_COMPARE_WITH_TIMEOUT(httpRequestsFor(*sim, "/0"), 1, 5000);
        // Stopped now, the run ends as soon as its lookup has: the id is what the lookup left.
        client.stop();
        QVERIFY(client.wait(5000));
        QCOMPARE(client.roomID(), QStringLiteral("0"));
    }

    void hangingRoomPageIsBounded()
    {
        sim->control("fault", R"({"path": "/room/123", "hang": true})");
        std::vector<std::unique_ptr<remoteThread>> clients;
        for (int i = 0; i < 18; ++i) {
            clients.push_back(std::make_unique<remoteThread>("123"));
            clients.back()->start();
        }
        // Every client gives up on the page within the shared budget and goes on with the number
        // as given: it connects to the danmaku server. Unbounded, a lookup would wait for the
        // request's own time-out (10 s) first.
        QTRY_VERIFY_WITH_TIMEOUT(wsEvents(*sim, "connect") >= 18, 8000);
        for (const auto& client : clients)
            QCOMPARE(client->roomID(), QStringLiteral("123"));
    }

    void joinSentAsOneMessage()
    {
        auto client = joinedClient("21919321");
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        const Json join = wsMessages(*sim).first();
        QCOMPARE(hexOf(join), danmaku::joinPacket("21919321").toHex());
        QCOMPARE(join.value("binary", false), true);
        client->stop();
        QVERIFY(client->wait(5000));
    }

    void heartbeatTiming()
    {
        const int interval = 300;
        auto client = joinedClient("5050", interval);
        QTRY_VERIFY_WITH_TIMEOUT(wsMessages(*sim).size() >= 4, 20000);
        client->stop();
        QVERIFY(client->wait(5000));

        const QList<Json> messages = wsMessages(*sim);
        QCOMPARE(hexOf(messages.at(0)), danmaku::joinPacket("5050").toHex());
        qint64 previous = messages.at(0)["timeMs"].get<qint64>();
        for (int i = 1; i < messages.size(); ++i) {
            QCOMPARE(hexOf(messages.at(i)), danmaku::heartbeatPacket().toHex());
            const qint64 at = messages.at(i)["timeMs"].get<qint64>();
            // Never earlier than the interval after the join or the previous heartbeat
            // (a little slack for the timer's coarse accuracy).
            QVERIFY2(at - previous >= interval - 30, qPrintable(QStringLiteral("%1 ms").arg(at - previous)));
            previous = at;
        }
    }

    void defaultHeartbeatIsThirtySeconds()
    {
        QCOMPARE(remoteThread::kHeartbeatIntervalMs, 30000);
        auto client = joinedClient("5050");
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        QTest::qWait(700);
        QCOMPARE(wsMessages(*sim).size(), 1); // the join alone
    }

    void stopAndWait()
    {
        auto client = joinedClient("5050", 200);
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        QVERIFY(client->isRunning());
        client->stop();
        QVERIFY(client->wait(5000));
        QVERIFY(client->isFinished());
        QTRY_COMPARE(wsEvents(*sim, "disconnect"), 1);
        // Nothing more goes out after the stop.
        const int sent = wsMessages(*sim).size();
        QTest::qWait(500);
        QCOMPARE(wsMessages(*sim).size(), sent);

        // The same client runs again for the next stream.
        sim->clearLog();
        client->setRoomID("21919321");
        client->start();
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        QCOMPARE(hexOf(wsMessages(*sim).first()), danmaku::joinPacket("21919321").toHex());
    }

    void stopRightAfterStart()
    {
        remoteThread client("5050");
        client.start();
        client.stop();
        QVERIFY(client.wait(5000));
    }

    void destroyingARunningClient()
    {
        auto client = joinedClient("5050");
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        client.reset();
        QTRY_COMPARE(wsEvents(*sim, "disconnect"), 1);
    }

    void commentsInOrder_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain packets") << false << QStringList {"C", "B", "A"};
        QTest::newRow("batch") << true << QStringList {"C", "B", "A"};
    }
    void commentsInOrder()
    {
        QFETCH(bool, batch);
        QFETCH(QStringList, expected);
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        Json push {{"roomId", "5050"}, {"texts", {"A", "B", "C"}}, {"batch", batch}};
        sim->control("comment", QByteArray::fromStdString(push.dump()));
        push["texts"] = {"D"};
        sim->control("comment", QByteArray::fromStdString(push.dump()));
        QTRY_COMPARE(spy.count(), 4);
        QStringList received;
        for (const auto& args : spy)
            received << args.at(1).value<danmaku::Comment>().text;
        QCOMPARE(received, expected + QStringList {"D"});
    }

    // A comment and its copy from a linked room, in separate messages: shown once, as a
    // comment of the room this connection joined.
    void mirroredCopyShownOnce()
    {
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        const auto raw = [this](const QByteArray& bytes) {
            sim->control("raw",
                QByteArray::fromStdString(Json {{"roomId", "5050"}, {"hex", bytes.toHex().toStdString()}}.dump()));
        };
        raw(testpackets::commentPacket(QStringLiteral("同传")));
        raw(danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion,
            testpackets::commentBody(QStringLiteral("同传"), "DANMU_MSG_MIRROR")));
        sim->control("comment", R"({"roomId": "5050", "texts": ["after"]})");
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("5050"));
        QCOMPARE(spy.at(0).at(1).value<danmaku::Comment>().text, QStringLiteral("同传"));
        QCOMPARE(spy.at(1).at(1).value<danmaku::Comment>().text, QStringLiteral("after"));
    }

    void hostileBytesDoNotEndTheRun()
    {
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        const QByteArray hostile = QByteArray::fromHex("00000000001000000000000500000001")
            + danmaku::encodePacket(5, 2, "garbage") + QByteArray(7, '\xff');
        sim->control(
            "raw", QByteArray::fromStdString(Json {{"roomId", "5050"}, {"hex", hostile.toHex().toStdString()}}.dump()));
        sim->control("comment", R"({"roomId": "5050", "texts": ["after"]})");
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).value<danmaku::Comment>().text, QStringLiteral("after"));
        QVERIFY(client->isRunning());
    }

    void reconnectDelays_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("delayMs");
        const int expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
        for (int i = 0; i < 8; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i << expected[i];
        QTest::newRow("many") << 1000 << 30000;
    }
    void reconnectDelays()
    {
        QFETCH(int, attempt);
        QFETCH(int, delayMs);
        QCOMPARE(danmaku::DanmakuConnection::reconnectDelayMs(attempt), delayMs);
    }

    // The first pauses before a connection is opened again are 1 s, then 2 s, as the times at
    // which the simulator saw the refused handshakes show. A loaded machine may add to a
    // pause, never take from it.
    void reconnectionPausesGrow()
    {
        sim->control("fault", R"({"path": "/sub", "status": 500, "times": 3})");
        auto client = joinedClient("5050");
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "refused"), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("5050"), 1, 20000);
        const QList<qint64> refused = wsEventTimes(*sim, "refused");
        const qint64 first = refused.at(1) - refused.at(0);
        const qint64 second = refused.at(2) - refused.at(1);
        QVERIFY2(first >= 900 && first < 1900, qPrintable(QString::number(first)));
        QVERIFY2(second >= 1800 && second < 3800, qPrintable(QString::number(second)));
        // The fourth attempt, after 4 s, is taken.
        const qint64 third = wsEventTimes(*sim, "connect").last() - refused.at(2);
        QVERIFY2(third >= 3600, qPrintable(QString::number(third)));
    }

    void closedConnectionReconnects()
    {
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        QElapsedTimer sinceDrop;
        sim->control("danmaku/close", R"({"roomId": "5050"})");
        sinceDrop.start();
        // A new connection joins the room again, and comments flow within 5 s of the drop.
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "connect"), 2, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("5050"), 1, 5000);
        sim->control("comment", R"({"roomId": "5050", "texts": ["again"]})");
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        QVERIFY2(sinceDrop.elapsed() < 5000, qPrintable(QString::number(sinceDrop.elapsed())));
        QCOMPARE(spy.at(0).at(1).value<danmaku::Comment>().text, QStringLiteral("again"));
        QCOMPARE(hexOf(wsMessages(*sim).last()), danmaku::joinPacket("5050").toHex());
        QVERIFY(client->isRunning());
    }

    void reloadEndsReconnection()
    {
        auto client = joinedClient("5050");
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        client->endReconnection();
        sim->control("danmaku/close", R"({"roomId": "5050"})");
        QVERIFY(client->wait(5000));
        QTest::qWait(1500);
        QCOMPARE(wsEvents(*sim, "connect"), 1);

        // The next run (the tile stops its client before each) reconnects again.
        sim->clearLog();
        client->stop();
        QVERIFY(client->wait(1000));
        client->start();
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        sim->control("danmaku/close", R"({"roomId": "5050"})");
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "connect"), 2, 5000);
    }

    void stopEndsAPendingReconnection()
    {
        auto client = joinedClient("5050");
        QTRY_VERIFY(!wsMessages(*sim).isEmpty());
        sim->control("danmaku/close", R"({"roomId": "5050"})");
        QTRY_COMPARE(wsEvents(*sim, "disconnect"), 1);
        client->stop();
        QVERIFY(client->wait(2000));
        QTest::qWait(1500);
        QCOMPARE(wsEvents(*sim, "connect"), 1);
    }

    // The first connection of a run is refused (the server answers the handshake with 500):
    // the stream plays on, so the client tries again and its comments come back.
    void refusedFirstConnectionIsTriedAgain()
    {
        sim->control("fault", R"({"path": "/sub", "status": 500, "times": 1})");
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "refused"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("5050"), 1, 5000);
        sim->control("comment", R"({"roomId": "5050", "texts": ["back"]})");
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
        QCOMPARE(spy.at(0).at(1).value<danmaku::Comment>().text, QStringLiteral("back"));
        QVERIFY(client->isRunning());
    }

    // Nobody listens at the danmaku address: the run goes on trying until it is stopped.
    void unreachableServerIsTriedUntilStopped()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        service::Endpoints endpoints = sim->endpoints();
        endpoints.danmaku = QStringLiteral("ws://127.0.0.1:%1/sub").arg(port);
        service::Endpoints::setCurrent(endpoints);
        remoteThread client("5050");
        client.start();
        const bool endedByItself = client.wait(2500);
        client.stop();
        const bool endedWhenStopped = client.wait(5000);
        sim->useEndpoints();
        QVERIFY(!endedByItself);
        QVERIFY(endedWhenStopped);
    }

    // A server that takes the connection and never answers the handshake is given up on
    // after the open time-out and asked again.
    void silentServerIsAskedAgainAfterTenSeconds()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> accepted;
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                accepted << socket;
        });
        service::Endpoints endpoints = sim->endpoints();
        endpoints.danmaku = QStringLiteral("ws://127.0.0.1:%1/sub").arg(silent.serverPort());
        service::Endpoints::setCurrent(endpoints);
        remoteThread client("5050");
        QElapsedTimer elapsed;
        elapsed.start();
        client.start();
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(accepted.size(), 2, 20000);
        const qint64 secondAfter = elapsed.elapsed();
        const bool running = client.isRunning();
        client.stop();
        const bool ended = client.wait(5000);
        sim->useEndpoints();
        QVERIFY(running);
        QVERIFY(ended);
        // Timers may fire up to 5 % early.
        QVERIFY2(secondAfter >= remoteThread::kOpenTimeoutMs * 95 / 100 - 50, qPrintable(QString::number(secondAfter)));
    }

    // The server takes the connection and never answers the join: the client gives up on it
    // after the join time-out and connects again (here in today's form, so there is no form
    // to move to first).
    void unansweredJoinIsAskedAgain()
    {
        useProtocol("current");
        sim->control("fault", R"({"path": "/sub", "room": "5050", "hang": true, "times": 1})");
        auto client = joinedClient("5050");
        QSignalSpy spy(client.get(), &remoteThread::message);
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "fault"), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "disconnect"), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(wsEvents(*sim, "connect"), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                sim->control("comment", R"({"roomId": "5050", "texts": ["answered"]})");
                return spy.count() > 0;
            }(),
            5000);
        QCOMPARE(spy.at(0).at(1).value<danmaku::Comment>().text, QStringLiteral("answered"));
        QVERIFY(client->isRunning());
    }

    void nonNumericRoomIdIsNotSent()
    {
        remoteThread client("12 }, {\"x\":1");
        client.start();
        QVERIFY(client.wait(5000));
        QTest::qWait(200);
        QCOMPARE(wsEvents(*sim, "connect"), 0);
    }
};

QTEST_MAIN(TestRemoteThread)
#include "test_remote_thread.moc"
