// The stream road against the simulator: the play address it asks, the headers it opens a
// stream with in either form, the refusal it asks again and what that means for the run, every
// byte handed out in order, its bounded silences and stops.
#include "service/Agents.h"
#include "service/PlayInfo.h"
#include "service/ServiceSession.h"
#include "service/StreamRoad.h"
#include "support/LiveSim.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

using service::StreamRoad;
using Json = nlohmann::ordered_json;

namespace {

constexpr int kBytes = 200000;

QString header(const Json& entry, const char* name)
{
    return entry.contains("headers") ? QString::fromStdString(entry["headers"].value(name, std::string())) : QString();
}

const char* opened(StreamRoad::Opened result)
{
    switch (result) {
    case StreamRoad::Opened::Stream:
        return "stream";
    case StreamRoad::Opened::Stopped:
        return "stopped";
    case StreamRoad::Opened::NoAddress:
        return "no address";
    case StreamRoad::Opened::NoStream:
        return "no stream";
    }
    return "?";
}

// Every byte of the road until it ends or fails; pieces' sizes in sizes.
StreamRoad::Read readAll(StreamRoad& road, QByteArray& all, QList<int>* sizes = nullptr)
{
    QByteArray piece;
    for (;;) {
        const StreamRoad::Read read = road.readPiece(piece);
        if (read != StreamRoad::Read::Piece)
            return read;
        if (sizes && !piece.isEmpty())
            *sizes << piece.size();
        all += piece;
    }
}

} // namespace

class TestStreamRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playInfo_data();
    void playInfo();
    void everyByteInPieces();
    void headersOfTheRunsForm_data();
    void headersOfTheRunsForm();
    void refusedDownload_data();
    void refusedDownload();
    void noAddress_data();
    void noAddress();
    void silenceIsBounded();
    void stopWhileAsking_data();
    void stopWhileAsking();

private:
    void useProtocol(const QString& protocol, const QString& service);
    std::unique_ptr<LiveSim> sim;
};

void TestStreamRoad::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 9100, "uid": 91, "uname": "U", "title": "T", "liveStatus": 1},
        {"roomId": 9101, "uid": 92, "uname": "V", "title": "off", "liveStatus": 0}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestStreamRoad::init()
{
    useProtocol("auto", "classic");
    sim->control("room",
        "{\"roomId\": 9100, \"stream\": {\"speed\": 0, \"endAfterBytes\": " + QByteArray::number(kBytes) + "}}");
}

void TestStreamRoad::useProtocol(const QString& protocol, const QString& service)
{
    service::Endpoints endpoints = sim->endpoints();
    endpoints.protocol = protocol;
    service::Endpoints::setCurrent(endpoints);
    sim->control("set", QByteArray::fromStdString(Json {{"protocol", service.toStdString()}}.dump()));
    sim->control("faults/clear", "{}");
    service::ServiceSession::instance().reset();
    sim->clearLog();
}

void TestStreamRoad::playInfo_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("host"); // empty: no play info
    QTest::newRow("first of the list") << QByteArray(
        R"({"code":0,"data":{"durl":[{"url":"http://a.example/s.flv"},{"url":"http://b.example/s.flv"}]}})")
                                       << "http://a.example/s.flv";
    QTest::newRow("empty list") << QByteArray(R"({"code":0,"data":{"durl":[]}})") << "";
    QTest::newRow("no data") << QByteArray(R"({"code":19002000,"data":null})") << "";
    QTest::newRow("not JSON") << QByteArray("<html>") << "";
}

void TestStreamRoad::playInfo()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, host);
    QString error;
    const auto info = service::readPlayInfo(answer, &error);
    QCOMPARE(bool(info), !host.isEmpty());
    if (!info) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(info->streams.size(), 1);
    QCOMPARE(info->streams[0].container, QStringLiteral("flv"));
    QCOMPARE(info->streams[0].hosts, QList<QUrl>({QUrl(host)}));
}

// The play address at the quality asked, then the stream: every byte the simulator sent, in
// order, in whole pieces of 512 bytes but the last.
void TestStreamRoad::everyByteInPieces()
{
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), 400, keepGoing);
    QCOMPARE(opened(road.open()), "stream");
    QCOMPARE(road.container(), QStringLiteral("flv"));
    QByteArray all;
    QList<int> sizes;
    QCOMPARE(int(readAll(road, all, &sizes)), int(StreamRoad::Read::End));
    QCOMPARE(all.size(), kBytes);
    for (int i = 0; i + 1 < sizes.size(); ++i)
        QCOMPARE(sizes[i], 512);
    QCOMPARE(sizes.last(), kBytes % 512);
    QTRY_COMPARE(int(sim->streamsSent("9100").size()), 1);
    QCOMPARE(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex(),
        QByteArray::fromStdString(sim->streamsSent("9100")[0]["sha256"]));
    const Json plays = sim->requests("/room/v1/Room/playUrl");
    QCOMPARE(int(plays.size()), 1);
    QCOMPARE(QString::fromStdString(plays[0]["query"]), QStringLiteral("cid=9100&platform=web&qn=400"));
}

void TestStreamRoad::headersOfTheRunsForm_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("streamRequests");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("referer");
    const QString stream = QString::fromLatin1(service::kStreamAgent);
    const QString browser = QString::fromLatin1(service::kBrowserAgent);
    const QString page = QStringLiteral("https://live.bilibili.com/");
    QTest::newRow("classic") << "classic"
                             << "classic" << 1 << stream << "";
    QTest::newRow("auto, classic service") << "auto"
                                           << "classic" << 1 << stream << "";
    QTest::newRow("current") << "current"
                             << "current" << 1 << browser << page;
    // The play address is refused first: the run moves to today's form before the stream is asked.
    QTest::newRow("auto, today's service") << "auto"
                                           << "current" << 1 << browser << page;
}

void TestStreamRoad::headersOfTheRunsForm()
{
    QFETCH(QString, protocol);
    QFETCH(QString, service);
    QFETCH(int, streamRequests);
    QFETCH(QString, agent);
    QFETCH(QString, referer);
    useProtocol(protocol, service);
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), 80, keepGoing);
    QCOMPARE(opened(road.open()), "stream");
    const Json streams = sim->requests("/stream/9100/80.flv");
    QCOMPARE(int(streams.size()), streamRequests);
    QCOMPARE(header(streams[0], "user-agent"), agent);
    QCOMPARE(header(streams[0], "referer"), referer);
    QCOMPARE(header(streams[0], "cookie"), QString()); // stream hosts take no cookie
}

void TestStreamRoad::refusedDownload_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("streamRequests");
    QTest::addColumn<bool>("runMoved");
    QTest::newRow("auto, 403") << "auto" << 403 << "stream" << 2 << true;
    QTest::newRow("classic, 403") << "classic" << 403 << "no stream" << 1 << false;
    QTest::newRow("auto, 404") << "auto" << 404 << "no stream" << 1 << false;
    QTest::newRow("auto, 500") << "auto" << 500 << "no stream" << 1 << false;
}

// A stream host that refuses a classic download with 403 is asked again once as the live page,
// and the run speaks today's form from then on: its next requests carry the cookie and its
// next streams are asked as the live page at once. Other refusals, or "classic", are final.
void TestStreamRoad::refusedDownload()
{
    QFETCH(QString, protocol);
    QFETCH(int, status);
    QFETCH(QString, result);
    QFETCH(int, streamRequests);
    QFETCH(bool, runMoved);
    useProtocol(protocol, "classic");
    sim->control("fault",
        QByteArray::fromStdString(Json {{"path", "/stream/9100/80.flv"}, {"status", status}, {"times", 1}}.dump()));
    std::atomic<bool> keepGoing {true};
    {
        StreamRoad road(QStringLiteral("9100"), 80, keepGoing);
        QCOMPARE(opened(road.open()), qPrintable(result));
        if (result != QLatin1String("stream"))
            QVERIFY(road.errorString().contains(QString::number(status)));
    }
    const Json streams = sim->requests("/stream/9100/80.flv");
    QCOMPARE(int(streams.size()), streamRequests);
    QCOMPARE(header(streams[0], "referer"), QString());
    if (streamRequests > 1)
        QCOMPARE(header(streams[1], "referer"), QStringLiteral("https://live.bilibili.com/"));

    sim->clearLog();
    StreamRoad next(QStringLiteral("9100"), 80, keepGoing);
    QCOMPARE(opened(next.open()), "stream");
    const Json plays = sim->requests("/room/v1/Room/playUrl");
    const Json again = sim->requests("/stream/9100/80.flv");
    QCOMPARE(int(again.size()), 1);
    QCOMPARE(header(plays[0], "cookie").startsWith(QLatin1String("buvid3=")), runMoved);
    QCOMPARE(header(again[0], "referer").isEmpty(), !runMoved);
}

void TestStreamRoad::noAddress_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("offline room") << "9101" << QByteArray();
    QTest::newRow("unknown room") << "9199" << QByteArray();
    QTest::newRow("server error") << "9100" << QByteArray(R"({"path": "/room/v1/Room/playUrl", "status": 502})");
    QTest::newRow("not JSON") << "9100" << QByteArray(R"({"path": "/room/v1/Room/playUrl", "body": "<html>"})");
    QTest::newRow("cut answer") << "9100" << QByteArray(R"({"path": "/room/v1/Room/playUrl", "cut": true})");
}

void TestStreamRoad::noAddress()
{
    QFETCH(QString, room);
    QFETCH(QByteArray, fault);
    if (!fault.isEmpty())
        sim->control("fault", fault);
    std::atomic<bool> keepGoing {true};
    StreamRoad road(room, 80, keepGoing);
    QCOMPARE(opened(road.open()), "no address");
    QVERIFY(!road.errorString().isEmpty());
    QByteArray piece;
    QCOMPARE(int(road.readPiece(piece)), int(StreamRoad::Read::Failed));
    for (const Json& entry : sim->log())
        QVERIFY(!QString::fromStdString(entry.value("path", std::string())).startsWith(QLatin1String("/stream/")));
}

// A stream that falls silent hands out all it brought, then fails once the caller's bound
// has passed.
void TestStreamRoad::silenceIsBounded()
{
    sim->control("room", R"({"roomId": 9100, "stream": {"speed": 0, "stallAfterBytes": 3000}})");
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), 80, keepGoing);
    road.setSilenceBound(1000);
    QCOMPARE(opened(road.open()), "stream");
    QElapsedTimer clock;
    clock.start();
    QByteArray all;
    QCOMPARE(int(readAll(road, all)), int(StreamRoad::Read::Failed));
    QCOMPARE(all.size(), 3000);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!road.errorString().isEmpty());
}

void TestStreamRoad::stopWhileAsking_data()
{
    QTest::addColumn<QString>("held");
    QTest::newRow("play address") << "/room/v1/Room/playUrl";
    QTest::newRow("stream") << "/stream/9100/80.flv";
}

// A stop reaches a road still waiting for an answer: it ends without a stream, soon.
void TestStreamRoad::stopWhileAsking()
{
    QFETCH(QString, held);
    sim->control("fault", QByteArray::fromStdString(Json {{"path", held.toStdString()}, {"hang", true}}.dump()));
    std::atomic<bool> keepGoing {true};
    StreamRoad::Opened result = StreamRoad::Opened::Stream;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        StreamRoad road(QStringLiteral("9100"), 80, keepGoing);
        result = road.open();
    }));
    worker->start();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->requests(held).size()), 1, 10000);
    QTest::qWait(300);
    QVERIFY(worker->isRunning());
    keepGoing = false;
    // The flag is looked at every 100 ms; the request's own bound is 10 s.
    QVERIFY(worker->wait(5000));
    QCOMPARE(opened(result), "stopped");
}

QTEST_GUILESS_MAIN(TestStreamRoad)
#include "test_stream_road.moc"
