/*
 * Exercises service::Requests against a local simulator started once for the whole case. Each test
 * sets a fault on a path through sim->control, sends a get or post with an owner object and a
 * callback, then waits for the callback with QTRY macros, which keep the event loop turning. The
 * braced third argument pairs with the bounds columns as silence bound, whole-answer bound and
 * byte cap. init clears faults, the request log and the host pause before each test, and cleanup
 * calls HostPolicy reset again after it, so no test sees another's faults or pause.
 */
#include "service/Requests.h"
#include "support/LiveSim.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <optional>

// Requests that never wait: the asker's event loop keeps turning while the answer comes, the
// owner's death cancels, and every answer is bounded in time and size.
class TestRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aTricklingAnswerLeavesTheEventLoopTurning();
    void theOwnersDeathClosesTheConnection();
    void cancelledRequestIsNeverAnswered();
    void bounds_data();
    void bounds();
    void answerAnnouncedOverTheCapIsNotRead();
    void postSendsItsBody();
    void aRefusingHostIsAskedAgainOnlyAfterThePause();
    void worksOnAWorkerThread();

private:
    // Plain string concatenation, so pathAndQuery is used exactly as written after the base, as in
    // "/room/300".
    QUrl url(const QString& pathAndQuery) const { return QUrl(sim->httpBase().toString() + pathAndQuery); }
    // Made in initTestCase and shared by every test of the case.
    std::unique_ptr<LiveSim> sim;
};

void TestRequests::initTestCase()
{
    // One live room, 300, is enough: only the cancel and worker-thread tests ask for /room/300,
    // and the rest use faulted paths.
    sim = std::make_unique<LiveSim>(
        R"({"rooms": [{"roomId": 300, "uid": 3, "uname": "U", "title": "T", "liveStatus": 1}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestRequests::init()
{
    // Faults stay on the simulator across tests, so each test starts with none.
    sim->control("faults/clear", "{}");
    // Tests count the logged requests of a path, such as the two /x in the refusal test, so
    // earlier entries must go.
    sim->clearLog();
    // A zero pause lets a request after a 412 go out at once; only the refusal test sets a real
    // pause.
    service::HostPolicy::instance().reset(0);
}

void TestRequests::cleanup()
{
    service::HostPolicy::instance().reset();
}

void TestRequests::aTricklingAnswerLeavesTheEventLoopTurning()
{
    // Six seconds of answer, a little at a time.
    sim->control("fault", R"({"path": "/slow", "sizeBytes": 6000, "bytesPerSecond": 1000})");
    // Empty until the callback runs; the ticker counts only the ticks before that.
    std::optional<service::HttpResult> answer;
    int ticksWhileWaiting = 0;
    QTimer ticker;
    // At 50 ms a six-second answer gives about 120 ticks if the loop keeps turning; the test asks
    // for only five.
    ticker.setInterval(50);
    connect(&ticker, &QTimer::timeout, this, [&] {
        if (!answer)
            ++ticksWhileWaiting;
    });
    ticker.start();
    // Bytes keep coming, so the 2 s silence bound never fires, a minute covers the whole six
    // seconds, and -1 sets no cap.
    service::Requests::get(
        url("/slow"), {}, {2000, 60000, -1}, this, [&](const service::HttpResult& result) { answer = result; });
    // The call hands the request over and comes back before any of the answer is in.
    QVERIFY(!answer);
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
    QVERIFY2(answer->ok, qPrintable(answer->error));
    QCOMPARE(answer->body.size(), 6000);
    // Five ticks, 250 ms of turning, show the wait did not block the thread; the count is printed
    // on failure.
    QVERIFY2(ticksWhileWaiting >= 5, qPrintable(QString::number(ticksWhileWaiting)));
}

void TestRequests::theOwnersDeathClosesTheConnection()
{
    // A bare server that accepts and never answers, so only the owner's death can end the request.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    bool answered = false;
    auto owner = std::make_unique<QObject>();
    // A minute of silence and no total bound keep the request open far beyond the test's waits.
    service::Requests::get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort())), {},
        {60000, service::kNoTotalTimeout, -1}, owner.get(), [&](const service::HttpResult&) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 20000);
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // Waiting for the request bytes makes sure the request is in flight, not still connecting,
    // when the owner dies.
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0, 20000); // the request came
    QSignalSpy closed(peer.get(), &QTcpSocket::disconnected);
    // Destroying the owner must both close the connection and drop the callback.
    owner.reset();
    // The peer sees the connection closed, long before the minute the request could wait.
    QTRY_VERIFY_WITH_TIMEOUT(closed.count() == 1, 20000);
    QVERIFY(!answered);
}

void TestRequests::cancelledRequestIsNeverAnswered()
{
    // The 300 ms delay keeps the answer pending long enough to cancel after the simulator has
    // logged the request.
    sim->control("fault", R"({"path": "/late", "delayMs": 300})");
    bool answered = false;
    QPointer<service::Request> request
        = service::Requests::get(url("/late"), {}, {}, this, [&](const service::HttpResult&) { answered = true; });
    // Cancelling only once the simulator has the request covers a cancel mid-flight rather than
    // one before sending.
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->requests(QStringLiteral("/late")).size()), 1, 20000);
    request->cancel();
    // A request of the same host asked after it is answered, and the cancelled one is not.
    bool second = false;
    service::Requests::get(url("/room/300"), {}, {}, this, [&](const service::HttpResult&) { second = true; });
    QTRY_VERIFY_WITH_TIMEOUT(second, 20000);
    // Twice the 300 ms delay, so the cancelled answer would have come by now had it not been
    // dropped.
    QTest::qWait(600);
    QVERIFY(!answered);
}

void TestRequests::bounds_data()
{
    // Each row sets one fault on /x plus the bounds; errorNames is a piece the error must contain,
    // such as the bound in ms or the cap in bytes, and an empty piece matches any error, none
    // included.
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<int>("wholeMs");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorNames");

    QTest::newRow("an answer that never begins fails after the silence bound")
        << QByteArray(R"({"path": "/x", "hang": true})") << 600 << 0 << qint64(-1) << false << "600 ms";
    // The row passes with wholeMs 0, so 0 leaves the whole answer unbounded.
    QTest::newRow("an answer slower to begin than the bound but within it arrives")
        << QByteArray(R"({"path": "/x", "delayMs": 300, "body": "late"})") << 5000 << 0 << qint64(-1) << true << "";
    // 30000 bytes at 3000 per second take ten seconds; steady data keeps the 2 s silence bound
    // from firing, so the 1500 ms bound on the whole ends it.
    QTest::newRow("a trickle that keeps coming past the bound on the whole fails")
        << QByteArray(R"({"path": "/x", "sizeBytes": 30000, "bytesPerSecond": 3000})") << 2000 << 1500 << qint64(-1)
        << false << "1500 ms";
    // 3000 bytes at 10000 per second take about 0.3 s, well inside 8 s.
    QTest::newRow("a trickle whole within the bound arrives")
        << QByteArray(R"({"path": "/x", "sizeBytes": 3000, "bytesPerSecond": 10000})") << 2000 << 8000 << qint64(-1)
        << true << "";
    // Together with the next row this makes the cap inclusive: 4096 bytes pass, 4097 fail with the
    // cap named in the error.
    QTest::newRow("an answer of exactly the cap arrives")
        << QByteArray(R"({"path": "/x", "sizeBytes": 4096})") << 10000 << 0 << qint64(4096) << true << "";
    QTest::newRow("an answer one byte over the cap fails")
        << QByteArray(R"({"path": "/x", "sizeBytes": 4097})") << 10000 << 0 << qint64(4096) << false << "4096";
    QTest::newRow("an error status fails") << QByteArray(R"({"path": "/x", "status": 500, "body": "broken"})") << 10000
                                           << 0 << qint64(-1) << false << "Internal Server Error";
    // A body shorter than its promised length fails with an error naming the path.
    QTest::newRow("an answer cut off before its promised length fails")
        << QByteArray(R"({"path": "/x", "body": "0123456789", "cut": true})") << 10000 << 0 << qint64(-1) << false
        << "/x";
}

void TestRequests::bounds()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, silenceMs);
    QFETCH(int, wholeMs);
    QFETCH(qint64, maxBytes);
    QFETCH(bool, ok);
    QFETCH(QString, errorNames);
    sim->control("fault", fault);
    std::optional<service::HttpResult> answer;
    service::Requests::get(url("/x"), {}, {silenceMs, wholeMs, maxBytes}, this,
        [&](const service::HttpResult& result) { answer = result; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
    QCOMPARE(answer->ok, ok);
    // The error text is empty exactly when the request succeeded.
    QCOMPARE(answer->error.isEmpty(), ok);
    QVERIFY2(answer->error.contains(errorNames), qPrintable(answer->error));
    // Under a cap, a failed answer hands back no partial body.
    if (maxBytes >= 0 && !ok)
        QVERIFY(answer->body.isEmpty());
}

// An answer that says in its head that it is over the cap is given up at once: read up to the
// cap, this one would take eight seconds and be stopped by the bound on the whole.
void TestRequests::answerAnnouncedOverTheCapIsNotRead()
{
    // An 8 MiB cap against a 9 MiB answer at 1 MiB per second: reading up to the cap would pass
    // the 4 s whole bound, so an error naming the cap can only come from the announced length.
    const qint64 cap = 8 * 1024 * 1024;
    sim->control("fault", R"({"path": "/big", "sizeBytes": 9437184, "bytesPerSecond": 1048576})");
    std::optional<service::HttpResult> answer;
    service::Requests::get(
        url("/big"), {}, {10000, 4000, cap}, this, [&](const service::HttpResult& result) { answer = result; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 60000);
    QVERIFY(!answer->ok);
    QVERIFY(answer->body.isEmpty());
    QVERIFY2(answer->error.contains(QString::number(cap)), qPrintable(answer->error));
}

void TestRequests::postSendsItsBody()
{
    std::optional<service::HttpResult> answer;
    // Arguments are URL, form body, headers, bounds, owner and callback; the empty braces give
    // default bounds.
    service::Requests::post(url("/anything"), "a=1&b=2", {{"Referer", "https://example.invalid/"}}, {}, this,
        [&](const service::HttpResult& result) { answer = result; });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 20000);
    // The simulator logs each request as JSON with its method, body and headers under lowercase
    // names.
    const auto sent = sim->requests(QStringLiteral("/anything"));
    QCOMPARE(int(sent.size()), 1);
    QCOMPARE(QString::fromStdString(sent[0]["method"].get<std::string>()), QStringLiteral("POST"));
    QCOMPARE(QString::fromStdString(sent[0]["body"].get<std::string>()), QStringLiteral("a=1&b=2"));
    QCOMPARE(
        QString::fromStdString(sent[0]["headers"].value("referer", "")), QStringLiteral("https://example.invalid/"));
}

void TestRequests::aRefusingHostIsAskedAgainOnlyAfterThePause()
{
    // A pause long enough that a second request sent at once must visibly wait.
    const int pauseMs = 1500;
    service::HostPolicy::instance().reset(pauseMs);
    // With times 1 only the first /x gets the 412, and the second gets the normal answer.
    sim->control("fault", R"({"path": "/x", "status": 412, "body": "", "times": 1})");
    std::optional<service::HttpResult> refused;
    service::Requests::get(url("/x"), {}, {}, this, [&](const service::HttpResult& result) { refused = result; });
    QTRY_VERIFY_WITH_TIMEOUT(refused.has_value(), 20000);
    QCOMPARE(refused->status, 412);
    QElapsedTimer sinceRefusal;
    sinceRefusal.start();
    std::optional<service::HttpResult> again;
    // Sent right after the refusal, so HostPolicy has to hold it until the pause ends.
    service::Requests::get(url("/x"), {}, {}, this, [&](const service::HttpResult& result) { again = result; });
    QTRY_VERIFY_WITH_TIMEOUT(again.has_value(), 20000);
    // 100 ms of slack between the clocks, still well short of the 1500 ms pause.
    QVERIFY2(sinceRefusal.elapsed() >= pauseMs - 100, qPrintable(QString::number(sinceRefusal.elapsed())));
    // Two logged requests show the second was held and then sent, not answered from the refusal.
    QCOMPARE(int(sim->requests(QStringLiteral("/x")).size()), 2);
}

void TestRequests::worksOnAWorkerThread()
{
    std::optional<service::HttpResult> answer;
    const QUrl address = url("/room/300");
    QThread worker;
    QObject owner;
    // The owner lives on the worker, so the request is made and answered on that thread.
    owner.moveToThread(&worker);
    worker.start();
    // Queued to the owner's thread, because the owner lives on the worker and not here.
    QMetaObject::invokeMethod(&owner, [&] {
        service::Requests::get(address, {}, {}, &owner, [&](const service::HttpResult& result) {
            answer = result;
            // Quitting from the callback ends the worker's loop, so wait returns.
            worker.quit();
        });
    });
    QVERIFY(worker.wait(20000));
    QVERIFY(answer.has_value());
    QVERIFY2(answer->ok, qPrintable(answer->error));
    // The room JSON carries roomid 300, so the body is the room's answer and not an error page.
    QVERIFY(answer->body.contains("\"roomid\":300,"));
}

QTEST_GUILESS_MAIN(TestRequests)
#include "test_requests.moc"
