/*
 * Tests the blocking HTTP helpers httpGet, httpGetWhile, httpGetWith and httpPost against a
 * LiveSim simulator started once for the whole case. Before each test, init clears the simulator's
 * faults and request log, so a fault set for one row never answers the next and each log holds
 * only that test's requests. Faults are posted to the simulator as JSON naming a path and how to
 * answer it: a status and body, a hang, a delay, a size, a rate or a cut. Each test then checks
 * the HttpResult fields ok, status, body and error, and the timing tests also check the time
 * spent.
 */
#include "service/Agents.h"
#include "service/HttpRequest.h"
#include "support/LiveSim.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

// The blocking request helpers: headers, statuses and every wait being bounded.
class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void agentOnlyWhenNamed_data();
    void agentOnlyWhenNamed();
    void statusAndBody_data();
    void statusAndBody();
    void hangingAnswerIsCutShort();
    void slowAnswerWithinTheBoundArrives();
    void stopFlagAbandonsTheWait();
    void answerOverTheCapFails_data();
    void answerOverTheCapFails();
    void wholeAnswerBound_data();
    void wholeAnswerBound();
    void answerAnnouncedOverTheCapIsNotRead();
    void refusedConnectionFails();
    void worksOnAWorkerThread();

private:
    // Appends the path and query to the simulator's base as text, so a query in the argument goes
    // out as written.
    QUrl url(const QString& pathAndQuery) const { return QUrl(sim->httpBase().toString() + pathAndQuery); }
    // Created in initTestCase and kept for every test; all slots rely on it having started.
    std::unique_ptr<LiveSim> sim;
};

void TestHttpRequest::initTestCase()
{
    // One live room, 300, serves the requests that need a real answer.
    sim = std::make_unique<LiveSim>(
        R"({"rooms": [{"roomId": 300, "uid": 3, "uname": "U", "title": "T", "liveStatus": 1}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestHttpRequest::init()
{
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

void TestHttpRequest::agentOnlyWhenNamed_data()
{
    QTest::addColumn<QByteArray>("agent");
    QTest::newRow("stream agent") << service::kStreamAgent;
    QTest::newRow("page agent") << service::kPageAgent;
    QTest::newRow("room page agent") << service::kRoomPageAgent;
    QTest::newRow("none") << QByteArray();
}

void TestHttpRequest::agentOnlyWhenNamed()
{
    QFETCH(QByteArray, agent);
    // The agent is the second argument; the simulator logs the headers it received.
    const service::HttpResult result = service::httpGet(url("/room/300"), agent);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.body.contains("\"roomid\":300,"));
    const auto log = sim->log();
    // Exactly one logged request: no retry or extra fetch was made.
    QCOMPARE(int(log.size()), 1);
    const QByteArray sent = QByteArray::fromStdString(log[0]["headers"].value("user-agent", ""));
    // With no agent named, the header is only checked not to hold the browser text the named
    // agents carry.
    if (agent.isEmpty())
        QVERIFY(!sent.contains("Chrome"));
    else
        QCOMPARE(sent, agent);
}

void TestHttpRequest::statusAndBody_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A failing status makes ok false but keeps the status and body. error is set exactly when ok
    // is false, as statusAndBody checks.
    QTest::newRow("server error") << QByteArray(R"({"path": "/x", "status": 500, "body": "broken"})") << false << 500
                                  << QByteArray("broken");
    QTest::newRow("not found") << QByteArray(R"({"path": "/x", "status": 404, "body": ""})") << false << 404
                               << QByteArray();
    // A 200 with a body that is not JSON is still ok; the helper does not parse the body.
    QTest::newRow("not json but ok") << QByteArray(R"({"path": "/x", "status": 200, "body": "<html>"})") << true << 200
                                     << QByteArray("<html>");
    // The connection closes after half of the promised length: a failure, not a short answer.
    QTest::newRow("cut off") << QByteArray(R"({"path": "/x", "body": "0123456789", "cut": true})") << false << 200
                             << QByteArray("01234");
}

void TestHttpRequest::statusAndBody()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    sim->control("fault", fault);
    const service::HttpResult result = service::httpGet(url("/x"));
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.status, status);
    QCOMPARE(result.body, body);
    QCOMPARE(result.error.isEmpty(), ok);
}

void TestHttpRequest::hangingAnswerIsCutShort()
{
    sim->control("fault", R"({"path": "/hang", "hang": true})");
    QElapsedTimer clock;
    clock.start();
    // The third argument bounds the wait at 600 ms. Status stays 0 because no answer head arrived.
    const service::HttpResult result = service::httpGet(url("/hang"), {}, 600);
    const qint64 took = clock.elapsed();
    QVERIFY(!result.ok);
    QCOMPARE(result.status, 0);
    QVERIFY(!result.error.isEmpty());
    // At least the bound and well under five seconds, so the bound is what ended the wait.
    QVERIFY2(took >= 600, qPrintable(QString::number(took)));
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
}

void TestHttpRequest::slowAnswerWithinTheBoundArrives()
{
    sim->control("fault", R"({"path": "/room/300", "delayMs": 300})");
    // A 300 ms delay inside a 3000 ms bound still arrives, so the bound does not cut answers too
    // early.
    const service::HttpResult result = service::httpGet(url("/room/300"), {}, 3000);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.body.contains("\"roomid\":300,"));
}

void TestHttpRequest::stopFlagAbandonsTheWait()
{
    sim->control("fault", R"({"path": "/hang", "hang": true})");
    // The timer fires on this thread, so the test passes only if httpGetWhile processes events
    // while it waits and sees keepGoing go false.
    std::atomic<bool> keepGoing {true};
    QTimer::singleShot(300, [&] { keepGoing = false; });
    QElapsedTimer clock;
    clock.start();
    const service::HttpResult result = service::httpGetWhile(url("/hang"), keepGoing, {}, 20000);
    QVERIFY(!result.ok);
    // A stopped wait reports exactly "stopped", long before the 20000 ms bound.
    QCOMPARE(result.error, QStringLiteral("stopped"));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestHttpRequest::answerOverTheCapFails_data()
{
    QTest::addColumn<bool>("withHeaders");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<bool>("ok");
    // Both GETs that take a cap: with a User-Agent, and with a list of headers.
    for (const bool withHeaders : {false, true}) {
        const char* helper = withHeaders ? "httpGetWith" : "httpGetWhile";
        // The cap is inclusive: 4096 bytes under a cap of 4096 pass and 4097 fail. A cap of -1
        // means none, so 9 MiB arrive whole.
        QTest::addRow("%s at the cap", helper) << withHeaders << 4096 << qint64(4096) << true;
        QTest::addRow("%s one byte over", helper) << withHeaders << 4097 << qint64(4096) << false;
        QTest::addRow("%s far over", helper) << withHeaders << 9 * 1024 * 1024 << qint64(8 * 1024 * 1024) << false;
        QTest::addRow("%s no cap", helper) << withHeaders << 9 * 1024 * 1024 << qint64(-1) << true;
    }
}

void TestHttpRequest::answerOverTheCapFails()
{
    QFETCH(bool, withHeaders);
    QFETCH(int, size);
    QFETCH(qint64, cap);
    QFETCH(bool, ok);
    // sizeBytes makes the simulator answer /big with that many bytes.
    sim->control("fault", QStringLiteral(R"({"path": "/big", "sizeBytes": %1})").arg(size).toUtf8());
    std::atomic<bool> keepGoing {true};
    const service::HttpResult result = withHeaders
        ? service::httpGetWith(url("/big"), {{"Referer", "https://example.invalid/"}}, 10000, &keepGoing, cap)
        : service::httpGetWhile(url("/big"), keepGoing, {}, 10000, cap);
    QCOMPARE(result.ok, ok);
    if (ok) {
        QCOMPARE(result.body.size(), size);
    } else {
        // A refused answer keeps no body, and its error names the cap in bytes.
        QVERIFY(result.body.isEmpty());
        QVERIFY(result.error.contains(QString::number(cap)));
    }
}

void TestHttpRequest::wholeAnswerBound_data()
{
    QTest::addColumn<bool>("withHeaders");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("bytesPerSecond");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<bool>("ok");
    for (const bool withHeaders : {false, true}) {
        const char* helper = withHeaders ? "httpGetWith" : "httpGetWhile";
        // Ten seconds of sending, never silent for long: only the bound on the whole stops it.
        QTest::addRow("%s trickle past the bound", helper) << withHeaders << 30000 << 3000 << 2000 << 1500 << false;
        QTest::addRow("%s trickle within the bound", helper) << withHeaders << 3000 << 10000 << 2000 << 8000 << true;
        // Without a bound on the whole, a trickle that keeps coming is waited for.
        QTest::addRow("%s no bound on the whole", helper)
            << withHeaders << 6000 << 4000 << 1000 << service::kNoTotalTimeout << true;
    }
}

void TestHttpRequest::wholeAnswerBound()
{
    QFETCH(bool, withHeaders);
    QFETCH(int, size);
    QFETCH(int, bytesPerSecond);
    QFETCH(int, silenceMs);
    QFETCH(int, totalMs);
    QFETCH(bool, ok);
    sim->control("fault",
        QStringLiteral(R"({"path": "/slow", "sizeBytes": %1, "bytesPerSecond": %2})")
            .arg(size)
            .arg(bytesPerSecond)
            .toUtf8());
    std::atomic<bool> keepGoing {true};
    // The cap is -1, so only the two time bounds can stop the answer.
    const service::HttpResult result = withHeaders
        ? service::httpGetWith(
            url("/slow"), {{"Referer", "https://example.invalid/"}}, silenceMs, &keepGoing, -1, totalMs)
        : service::httpGetWhile(url("/slow"), keepGoing, {}, silenceMs, -1, totalMs);
    QCOMPARE(result.ok, ok);
    if (ok) {
        QCOMPARE(result.body.size(), size);
    } else {
        // A timeout on the whole keeps the 200 status already received, and the error names the
        // bound as "<n> ms".
        QCOMPARE(result.status, 200);
        QVERIFY2(result.error.contains(QStringLiteral("%1 ms").arg(totalMs)), qPrintable(result.error));
    }
}

// An answer that says in its head that it is over the cap is given up at once: read up to
// the cap, this one would take eight seconds and be stopped by the bound on the whole.
void TestHttpRequest::answerAnnouncedOverTheCapIsNotRead()
{
    // 8 MiB cap against a 9437184-byte answer, which is 9 MiB, sent at 1 MiB per second under a
    // 4000 ms bound.
    const qint64 cap = 8 * 1024 * 1024;
    sim->control("fault", R"({"path": "/big", "sizeBytes": 9437184, "bytesPerSecond": 1048576})");
    std::atomic<bool> keepGoing {true};
    const service::HttpResult result = service::httpGetWhile(url("/big"), keepGoing, {}, 10000, cap, 4000);
    QVERIFY(!result.ok);
    QVERIFY(result.body.isEmpty());
    QVERIFY2(result.error.contains(QString::number(cap)), qPrintable(result.error));
    // No "4000 ms" in the error shows that the size in the head ended the request before the time
    // bound could.
    QVERIFY2(!result.error.contains(QStringLiteral("4000 ms")), qPrintable(result.error));
}

void TestHttpRequest::refusedConnectionFails()
{
    // Listening and then closing leaves a local port that refuses connections.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const service::HttpResult result
        = service::httpPost(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), "{}", 3000);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
}

void TestHttpRequest::worksOnAWorkerThread()
{
    service::HttpResult result;
    const QUrl address = url("/room/300");
    // A thread made by QThread::create runs only the lambda, with no event loop of its own. result
    // is written by the worker and read here only after wait returns.
    std::unique_ptr<QThread> worker(QThread::create([&] { result = service::httpGet(address); }));
    worker->start();
    // wait returns false if the thread still runs after 15 s, so a stuck helper fails the test
    // instead of hanging it.
    QVERIFY(worker->wait(15000));
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.body.contains("\"roomid\":300,"));
}

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "test_http_request.moc"
