// The stream road against the simulator: the play address it asks in each form (playUrl, or
// getRoomPlayInfo with its choice of quality, stream and host), the headers it opens a stream
// with in either form, the refusal it asks again and what that means for the run, every byte
// handed out in order, its bounded silences and stops.
#include "service/Agents.h"
#include "service/PlayInfo.h"
#include "service/ServiceSession.h"
#include "service/StreamRoad.h"
#include "support/LiveSim.h"
#include "support/PlayInfoAnswer.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

using service::StreamRoad;
using Json = nlohmann::ordered_json;
using playinfo::Codec;

Q_DECLARE_METATYPE(QList<int>)

namespace {

constexpr int kBytes = 200000;
const char* const kPlayInfoPath = playinfo::kPath;
// Nothing listens there: a host that refuses at once.
const char* const kRefusingHost = "http://127.0.0.1:1";

// The items of a getRoomPlayInfo request for room 9100 at this quality, in order.
QStringList playInfoQuery(int quality)
{
    QStringList items = QStringLiteral("room_id=9100&protocol=0,1&format=0,1,2&codec=0&qn=%1&platform=web")
                            .arg(quality)
                            .split(QLatin1Char('&'));
    items.sort();
    return items;
}

// The items of a query as sent in today's form, in order, without what signing adds.
QStringList unsignedItems(const QString& query)
{
    QStringList items;
    for (const QString& item : query.split(QLatin1Char('&'))) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        if (key != QLatin1String("wts") && key != QLatin1String("w_rid") && key != QLatin1String("web_location"))
            items << QUrl::fromPercentEncoding(item.toLatin1());
    }
    items.sort();
    return items;
}

QString text(const Json& entry, const char* key)
{
    return QString::fromStdString(entry.value(key, std::string()));
}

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
    void playInfoInTodaysForm_data();
    void playInfoInTodaysForm();
    void hostAfterHost_data();
    void hostAfterHost();
    void classicAddressFallsShort_data();
    void classicAddressFallsShort();
    void expiringHlsAddressesGiveOneStream();

private:
    void useProtocol(const QString& protocol, const QString& service);
    // An AVC FLV stream of room 9100 from the simulator at this quality, served by hosts (the
    // simulator itself when none are named), with the quality codes it tells.
    Codec simulatorFlv(int quality, const std::vector<int>& accepted = {10000, 400, 250, 80},
        const std::vector<std::string>& hosts = {}) const;
    // Answers getRoomPlayInfo with answer (the next times requests only, 0: every one).
    void answerPlayInfo(const Json& answer, int times = 0);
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

Codec TestStreamRoad::simulatorFlv(
    int quality, const std::vector<int>& accepted, const std::vector<std::string>& hosts) const
{
    Codec codec;
    codec.currentQn = quality;
    codec.acceptQn = accepted;
    codec.baseUrl = "/stream/9100/" + std::to_string(quality) + ".flv?";
    int n = 0;
    for (const std::string& host : hosts)
        codec.hosts.push_back({host, "host=" + std::to_string(++n)});
    if (hosts.empty())
        codec.hosts.push_back({sim->httpBase().toString().toStdString(), "expires=1"});
    return codec;
}

void TestStreamRoad::answerPlayInfo(const Json& answer, int times)
{
    sim->control("fault", playinfo::fault(answer, times));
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
    answerPlayInfo(playinfo::answer({simulatorFlv(80)}));
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), 80, keepGoing);
    QCOMPARE(opened(road.open()), "stream");
    // The play address of the run's form: today's from the start, or once playUrl was refused.
    QCOMPARE(int(sim->requests(kPlayInfoPath).size()),
        protocol == QLatin1String("classic") || service == QLatin1String("classic") ? 0 : 1);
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
    answerPlayInfo(playinfo::answer({simulatorFlv(80)}));
    StreamRoad next(QStringLiteral("9100"), 80, keepGoing);
    QCOMPARE(opened(next.open()), "stream");
    // The next play address is asked in the run's form: getRoomPlayInfo with the cookie once
    // the run moved, playUrl without it before.
    const Json plays = sim->requests(runMoved ? kPlayInfoPath : "/room/v1/Room/playUrl");
    const Json again = sim->requests("/stream/9100/80.flv");
    QCOMPARE(int(plays.size()), 1);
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
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("held");
    QTest::newRow("play address") << "auto"
                                  << "/room/v1/Room/playUrl";
    QTest::newRow("play info") << "current" << kPlayInfoPath;
    QTest::newRow("stream") << "auto"
                            << "/stream/9100/80.flv";
}

// A stop reaches a road still waiting for an answer: it ends without a stream, soon.
void TestStreamRoad::stopWhileAsking()
{
    QFETCH(QString, protocol);
    QFETCH(QString, held);
    useProtocol(protocol, protocol == QLatin1String("current") ? "current" : "classic");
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

void TestStreamRoad::playInfoInTodaysForm_data()
{
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QByteArray>("first"); // the answer to the first getRoomPlayInfo
    QTest::addColumn<QByteArray>("second"); // to the next ones (empty: the first again)
    QTest::addColumn<QList<int>>("asked"); // the qn of each getRoomPlayInfo request
    QTest::addColumn<int>("quality"); // of the stream opened, and the FLV file the simulator sent

    const auto answer = [](const std::vector<Codec>& codecs) { return playinfo::answerText(codecs); };
    QTest::newRow("the quality asked") << 400 << answer({simulatorFlv(400)}) << QByteArray() << QList<int> {400} << 400;
    QTest::newRow("asked again at the best accepted below")
        << 20000 << answer({simulatorFlv(250, {10000, 400, 250})}) << answer({simulatorFlv(10000, {10000, 400, 250})})
        << QList<int> {20000, 10000} << 10000;
    QTest::newRow("already at the quality chosen")
        << 20000 << answer({simulatorFlv(10000, {10000, 400})}) << QByteArray() << QList<int> {20000} << 10000;
    QTest::newRow("below everything accepted: the lowest")
        << 80 << answer({simulatorFlv(10000, {10000, 400})}) << answer({simulatorFlv(400, {10000, 400})})
        << QList<int> {80, 400} << 400;
    QTest::newRow("a damaged second answer keeps the first")
        << 20000 << answer({simulatorFlv(250, {10000, 250})}) << QByteArray("<html>") << QList<int> {20000, 10000}
        << 250;
    Codec hevcFlv = simulatorFlv(10000);
    hevcFlv.codec = "hevc";
    Codec hlsTs = simulatorFlv(10000);
    hlsTs.protocol = "http_hls";
    hlsTs.format = "ts";
    hlsTs.baseUrl = "/hls/9100/index.m3u8?";
    QTest::newRow("AVC FLV before HLS and HEVC")
        << 400 << answer({hlsTs, hevcFlv, simulatorFlv(400)}) << QByteArray() << QList<int> {400} << 400;
}

// Today's form asks getRoomPlayInfo, with the cookie, at the quality wanted; when the room
// does not carry the quality it would choose, it asks once more at that one and plays the
// answer's AVC FLV stream.
void TestStreamRoad::playInfoInTodaysForm()
{
    QFETCH(int, wanted);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QList<int>, asked);
    QFETCH(int, quality);
    useProtocol("current", "current");
    answerPlayInfo(Json::parse(first.toStdString()), second.isEmpty() ? 0 : 1);
    if (!second.isEmpty()) // every request after the first, as the text given
        sim->control(
            "fault", QByteArray::fromStdString(Json {{"path", kPlayInfoPath}, {"body", second.toStdString()}}.dump()));
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), wanted, keepGoing);
    QCOMPARE(opened(road.open()), "stream");
    QCOMPARE(road.quality(), quality);
    QCOMPARE(road.container(), QStringLiteral("flv"));
    QCOMPARE(int(road.protocol()), int(service::StreamProtocol::HttpStream));
    QByteArray all;
    QCOMPARE(int(readAll(road, all)), int(StreamRoad::Read::End));
    QCOMPARE(all.size(), kBytes);

    const Json plays = sim->requests(kPlayInfoPath);
    QCOMPARE(int(plays.size()), asked.size());
    for (int i = 0; i < asked.size(); ++i) {
        QCOMPARE(unsignedItems(text(plays[i], "query")), playInfoQuery(asked[i]));
        QVERIFY(header(plays[i], "cookie").startsWith(QLatin1String("buvid3=")));
    }
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), 0);
    const Json streams = sim->requests(QStringLiteral("/stream/9100/%1.flv").arg(quality));
    QCOMPARE(int(streams.size()), 1);
    QCOMPARE(header(streams[0], "referer"), QStringLiteral("https://live.bilibili.com/"));
}

void TestStreamRoad::hostAfterHost_data()
{
    QTest::addColumn<QStringList>("firstHosts"); // of the first FLV stream ("sim": the simulator)
    QTest::addColumn<QStringList>("secondHosts"); // of a second one
    QTest::addColumn<QByteArray>("fault"); // on the simulator's stream
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("served"); // the host= of each stream request the simulator saw

    const QString sim = QStringLiteral("sim");
    const QString refusing = QLatin1String(kRefusingHost);
    QTest::newRow("first host refuses") << QStringList {refusing, sim} << QStringList() << QByteArray() << "stream"
                                        << QStringList {"2"};
    QTest::newRow("first host answers 404")
        << QStringList {sim, sim} << QStringList() << QByteArray(R"({"status": 404, "times": 1})") << "stream"
        << QStringList {"1", "2"};
    QTest::newRow("the next stream when a stream's hosts fail")
        << QStringList {refusing} << QStringList {refusing, sim} << QByteArray() << "stream" << QStringList {"2"};
    QTest::newRow("every host fails") << QStringList {refusing, sim} << QStringList {sim}
                                      << QByteArray(R"({"status": 404})") << "no stream" << QStringList {"2", "1"};
}

// The hosts of a stream in url_info order, then those of the next stream: open() gives no
// stream only when every one failed.
void TestStreamRoad::hostAfterHost()
{
    QFETCH(QStringList, firstHosts);
    QFETCH(QStringList, secondHosts);
    QFETCH(QByteArray, fault);
    QFETCH(QString, result);
    QFETCH(QStringList, served);
    useProtocol("current", "current");
    const auto hosts = [this](const QStringList& names) {
        std::vector<std::string> list;
        for (const QString& name : names)
            list.push_back(
                name == QLatin1String("sim") ? sim->httpBase().toString().toStdString() : name.toStdString());
        return list;
    };
    std::vector<Codec> codecs {simulatorFlv(80, {80}, hosts(firstHosts))};
    if (!secondHosts.isEmpty())
        codecs.push_back(simulatorFlv(80, {80}, hosts(secondHosts)));
    answerPlayInfo(playinfo::answer(codecs));
    if (!fault.isEmpty()) {
        Json streamFault = Json::parse(fault.toStdString());
        streamFault["path"] = "/stream/9100/80.flv";
        sim->control("fault", QByteArray::fromStdString(streamFault.dump()));
    }
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), 80, keepGoing);
    QCOMPARE(opened(road.open()), qPrintable(result));
    if (result == QLatin1String("no stream"))
        QVERIFY2(road.errorString().contains(QLatin1String("404")), qPrintable(road.errorString()));
    else
        QCOMPARE(road.quality(), 80);
    QStringList seen;
    for (const Json& request : sim->requests("/stream/9100/80.flv"))
        seen << text(request, "query").section(QLatin1String("host="), 1);
    QCOMPARE(seen, served);
    QCOMPARE(int(sim->requests(kPlayInfoPath).size()), 1); // hosts are tried without asking again
}

void TestStreamRoad::classicAddressFallsShort_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("playUrl"); // the playUrl answer (empty: the simulator's own)
    QTest::addColumn<QByteArray>("playInfo"); // the getRoomPlayInfo answer (empty: an FLV stream at 10000)
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("moved"); // asked getRoomPlayInfo, with the cookie
    QTest::addColumn<int>("quality"); // of the stream opened

    const auto answer = [this](int current, const QByteArray& accepted, int streamQuality) {
        return QByteArray::fromStdString(Json {{"code", 0},
            {"data",
                {{"current_qn", current}, {"accept_quality", Json::parse(accepted.toStdString())},
                    {"durl",
                        Json::array({Json {{"url",
                            sim->httpBase().toString().toStdString() + "/stream/9100/" + std::to_string(streamQuality)
                                + ".flv"}}})}}}}
                                             .dump());
    };
    const QByteArray noStream(R"({"code": 0, "data": {"current_qn": 10000, "durl": []}})");
    const QByteArray localFile(R"({"code": 0, "data": {"durl": [{"url": "file:///etc/hostname"}]}})");
    const QByteArray lessThanAsked = answer(250, R"(["10000", "400", "250"])", 250);

    QTest::newRow("auto, the quality asked")
        << "auto" << QByteArray() << QByteArray() << 400 << "stream" << false << 400;
    QTest::newRow("auto, less than asked")
        << "auto" << lessThanAsked << QByteArray() << 10000 << "stream" << true << 10000;
    QTest::newRow("auto, all the room accepts")
        << "auto" << answer(250, "[250, 80]", 250) << QByteArray() << 10000 << "stream" << false << 250;
    QTest::newRow("auto, quality untold")
        << "auto" << answer(0, "[]", 250) << QByteArray() << 10000 << "stream" << false << 0;
    QTest::newRow("auto, no stream") << "auto" << noStream << QByteArray() << 10000 << "stream" << true << 10000;
    QTest::newRow("auto, a local file") << "auto" << localFile << QByteArray() << 10000 << "no address" << false << 0;
    QTest::newRow("auto, a damaged answer") << "auto" << QByteArray(R"({"code": 0, "data": {"durl": [{}]}})")
                                            << QByteArray() << 10000 << "no address" << false << 0;
    QTest::newRow("auto, an unknown room") << "auto" << QByteArray(R"({"code": 19002000, "data": null})")
                                           << QByteArray() << 10000 << "no address" << false << 0;
    QTest::newRow("auto, less than asked, no play info")
        << "auto" << lessThanAsked << QByteArray(R"({"code": 0, "data": {"playurl_info": null}})") << 10000 << "stream"
        << true << 250;
    QTest::newRow("classic, less than asked")
        << "classic" << lessThanAsked << QByteArray() << 10000 << "stream" << false << 250;
    QTest::newRow("classic, no stream") << "classic" << noStream << QByteArray() << 10000 << "no address" << false << 0;
}

// "auto" takes the classic playUrl while it gives what was asked; when it gives less than the
// room accepts or nothing this program can play, the run moves to today's form and the same
// open() asks getRoomPlayInfo (and still plays the classic stream when that gives none).
// "classic" never asks it.
void TestStreamRoad::classicAddressFallsShort()
{
    QFETCH(QString, protocol);
    QFETCH(QByteArray, playUrl);
    QFETCH(QByteArray, playInfo);
    QFETCH(int, wanted);
    QFETCH(QString, result);
    QFETCH(bool, moved);
    QFETCH(int, quality);
    useProtocol(protocol, "classic");
    if (!playUrl.isEmpty())
        sim->control("fault",
            QByteArray::fromStdString(
                Json {{"path", "/room/v1/Room/playUrl"}, {"json", Json::parse(playUrl.toStdString())}}.dump()));
    answerPlayInfo(playInfo.isEmpty() ? playinfo::answer({simulatorFlv(10000)}) : Json::parse(playInfo.toStdString()));
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9100"), wanted, keepGoing);
    QCOMPARE(opened(road.open()), qPrintable(result));
    QCOMPARE(road.quality(), quality);

    const Json plays = sim->requests("/room/v1/Room/playUrl");
    QCOMPARE(int(plays.size()), 1);
    QCOMPARE(header(plays[0], "cookie"), QString());
    const Json infos = sim->requests(kPlayInfoPath);
    QCOMPARE(int(infos.size()), moved ? 1 : 0);
    if (moved) {
        QCOMPARE(unsignedItems(text(infos[0], "query")), playInfoQuery(wanted));
        QVERIFY(header(infos[0], "cookie").startsWith(QLatin1String("buvid3=")));
    }
    if (result == QLatin1String("stream")) {
        const Json streams = sim->requests(QStringLiteral("/stream/9100/%1.flv").arg(quality ? quality : 250));
        QCOMPARE(int(streams.size()), 1);
        QCOMPARE(header(streams[0], "referer").isEmpty(), !moved);
    }

    // The move holds for the run: the next road asks the play info at once.
    sim->clearLog();
    StreamRoad next(QStringLiteral("9100"), wanted, keepGoing);
    next.open();
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), moved ? 0 : 1);
    QCOMPARE(int(sim->requests(kPlayInfoPath).size()), moved ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestStreamRoad)
// Today's service: the fMP4 playlist's addresses live 8 s and are refused after that, with
// two hosts per stream. The road renews the address as it goes and hands out one stream: the
// init section once, then every segment in turn, across every change of address.
void TestStreamRoad::expiringHlsAddressesGiveOneStream()
{
    useProtocol("current", "current");
    sim->control("room",
        R"({"roomId": 9102, "uid": 93, "uname": "W", "title": "T", "liveStatus": 1, "offer": "hls-fmp4",
            "streamTtl": 8, "hostsPerStream": 2, "hls": {"form": "today"}})");
    sim->clearLog();
    std::atomic<bool> keepGoing {true};
    StreamRoad road(QStringLiteral("9102"), 10000, keepGoing);
    road.setSilenceBound(5000);
    QCOMPARE(opened(road.open()), "stream");
    QCOMPARE(road.container(), QStringLiteral("mp4"));
    // Long enough for two renewals at least.
    QElapsedTimer clock;
    clock.start();
    QByteArray piece;
    qint64 received = 0;
    while (clock.elapsed() < 22000) {
        const StreamRoad::Read read = road.readPiece(piece);
        QVERIFY2(read == StreamRoad::Read::Piece, qPrintable(road.errorString()));
        received += piece.size();
    }

    QSet<QString> addresses;
    for (const Json& entry : sim->log()) {
        const QString path = text(entry, "path");
        if (text(entry, "kind") == QLatin1String("http") && path.startsWith(QLatin1String("/hls/9102/"))
            && path.endsWith(QLatin1String("/index.m3u8")))
            addresses << path;
    }
    QVERIFY2(addresses.size() >= 3, qPrintable(QStringList(addresses.values()).join(", ")));
    // The init section once, then the segments one after the other, every one whole, and
    // nothing else handed out.
    const Json sent = sim->segmentsSent(QStringLiteral("9102"));
    QVERIFY(sent.size() > 5);
    qint64 sentBytes = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        QCOMPARE(text(sent[i], "how"), QStringLiteral("end"));
        if (i == 0)
            QVERIFY(sent[i]["sequence"].is_null());
        else
            QCOMPARE(sent[i]["sequence"].get<qint64>(),
                i == 1 ? sent[1]["sequence"].get<qint64>() : sent[i - 1]["sequence"].get<qint64>() + 1);
        sentBytes += sent[i]["bytes"].get<qint64>();
    }
    // What was read: all that was sent but for the segment that may still be on its way.
    QVERIFY2(received <= sentBytes && received >= sentBytes - sent.back()["bytes"].get<qint64>(),
        qPrintable(QStringLiteral("%1 of %2").arg(received).arg(sentBytes)));
    keepGoing = false;
}

#include "test_stream_road.moc"
