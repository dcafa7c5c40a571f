/*
 * Drives the stream fetcher GetMediaURL against the LiveSim simulator and checks what a run leaves
 * behind. A fetcher made with number n writes n.flv in the cache folder and emits cacheName once,
 * when enough 512-byte pieces have arrived for its quality. checkDownloads, the watchdog, emits
 * downloadError when no piece has come in since its last look, and the size cap emits it too. A
 * stop or the end of a stream deletes the file. init resets the simulator's protocol, faults and
 * log, the service session and the cache folder, so each test's request counts and files are its
 * own.
 */
#include "player/GetMediaURL.h"
#include "service/Agents.h"
#include "service/ServiceSession.h"
#include "support/LiveSim.h"
#include "support/PlayInfoAnswer.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using player::GetMediaURL;

// The stream fetcher against the simulator: thresholds, the cache file's life, stops at
// every stage, the watchdog and the size cap.
class TestGetMediaURL : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void thresholdPerQuality_data();
    void thresholdPerQuality();
    void cacheNameOnceWhileTheStreamGoesOn();
    void emptyPiecesChangeNothing();
    void stopMidRunDeletesTheFileAndEmitsNothing();
    void startWhileRunningIsDropped();
    void startWhileStoppedRunEndsBeginsAfterIt_data();
    void startWhileStoppedRunEndsBeginsAfterIt();
    void watchdogReportsWithNoRun();
    void watchdogClearsTheActivityFlag();
    void endedStreamDeletesTheFile();
    void emptyDurlEndsBeforeAnyFileIsOpened_data();
    void emptyDurlEndsBeforeAnyFileIsOpened();
    void sizeCapReached_data();
    void sizeCapReached();
    void stopWhileWaitingForTheAnswer_data();
    void stopWhileWaitingForTheAnswer();
    void hostileRoomIdIsEncoded();
    void unopenableCacheFileIsGivenUp();
    void refusedStreamAskedAgainAsTheLivePage_data();
    void refusedStreamAskedAgainAsTheLivePage();
    void watchdogHearsSegmentsThatFail();

private:
    void setStream(const QByteArray& stream);
    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<QTemporaryDir> cache;
};

namespace {

// The upper bound for a whole run to end or for a QTRY wait on the simulator. A run that reaches
// it fails the test rather than hanging it.
constexpr int kRunTimeoutMs = 30000;

} // namespace

void TestGetMediaURL::initTestCase()
{
    // Two rooms: 5000 is live and used by most tests, while 5001 is offline and serves the
    // "offline room" row.
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 5000, "uid": 50, "uname": "U", "title": "T", "liveStatus": 1},
        {"roomId": 5001, "uid": 51, "uname": "V", "title": "off", "liveStatus": 0}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestGetMediaURL::init()
{
    // This is set again before every test because some tests replace the current endpoints with
    // another protocol through setCurrent.
    sim->useEndpoints();
    sim->control("set", R"({"protocol": "classic"})");
    service::ServiceSession::instance().reset();
    sim->control("faults/clear", "{}");
    sim->clearLog();
    // A fresh folder for each test keeps a file left by one test from satisfying another test's
    // existence checks.
    cache = std::make_unique<QTemporaryDir>();
    QVERIFY(cache->isValid());
}

void TestGetMediaURL::setStream(const QByteArray& stream)
{
    // The stream description is spliced in as raw text, so callers must pass valid JSON. Only room
    // 5000's stream changes.
    sim->control("room", "{\"roomId\": 5000, \"stream\": " + stream + "}");
}

void TestGetMediaURL::thresholdPerQuality_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("handedOver");

    // Thresholds are counted in 512-byte pieces. For quality 80 the rows send 256000 bytes and
    // 255999 bytes, both handed over, and 255488 bytes, which is one whole piece short and is not
    // handed over.
    for (const auto& [quality, threshold] : {std::pair {80, 500}, {250, 800}, {400, 1000}, {10000, 1500}}) {
        QTest::addRow("%d, exactly the threshold", quality) << quality << threshold * 512 << true;
        QTest::addRow("%d, last piece short", quality) << quality << threshold * 512 - 1 << true;
        QTest::addRow("%d, one piece short", quality) << quality << (threshold - 1) * 512 << false;
    }
}

void TestGetMediaURL::thresholdPerQuality()
{
    QFETCH(int, quality);
    QFETCH(int, bytes);
    QFETCH(bool, handedOver);
    setStream("{\"speed\": 0, \"endAfterBytes\": " + QByteArray::number(bytes) + "}");

    GetMediaURL fetcher(3, cache->path());
    const QString name = cache->path() + QStringLiteral("/3.flv");
    qint64 sizeAtHandOver = -1;
    // Direct, on the fetcher's thread: what the player would find on disk at that moment.
    connect(
        &fetcher, &GetMediaURL::cacheName, this, [&](const QString&) { sizeAtHandOver = QFileInfo(name).size(); },
        Qt::DirectConnection);
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), quality);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));

    QCOMPARE(names.count(), handedOver ? 1 : 0);
    if (handedOver) {
        QCOMPARE(names.at(0).at(0).toString(), name);
        // The size on disk at hand-over is the smaller of the stream and the threshold. For
        // quality 250 that is 409600 bytes in the exact row and 409599 bytes in the short-piece
        // row.
        QCOMPARE(sizeAtHandOver, qint64(qMin(bytes, GetMediaURL::startThreshold(quality) * 512)));
    }
    QCOMPARE(errors.count(), 0);
    // The file is deleted once the stream has ended, whether or not it was handed over.
    QVERIFY(!QFile::exists(name));
    const auto plays = sim->requests(QStringLiteral("/room/v1/Room/playUrl"));
    QCOMPARE(int(plays.size()), 1);
    // The play address is asked exactly once, with the room as cid, platform=web and the asked
    // quality as qn.
    QCOMPARE(plays[0]["query"].get<std::string>(), "cid=5000&platform=web&qn=" + std::to_string(quality));
}

void TestGetMediaURL::cacheNameOnceWhileTheStreamGoesOn()
{
    setStream(R"({"speed": 0, "endAfterBytes": 2000000})");
    GetMediaURL fetcher(0, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    // 2000000 bytes is far past quality 80's threshold of 256000 bytes, yet cacheName comes only
    // once, not for each piece after it.
    QCOMPARE(names.count(), 1);
    // The watchdog's next look finds the run's data.
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.checkDownloads();
    QCOMPARE(errors.count(), 0);
}

void TestGetMediaURL::emptyPiecesChangeNothing()
{
    // 499 whole pieces and 100 bytes that never make a 500th: every read after that is an
    // empty piece. Were one counted, the file would be handed over at 500.
    setStream("{\"speed\": 0, \"stallAfterBytes\": " + QByteArray::number(499 * 512 + 100) + "}");
    GetMediaURL fetcher(1, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    // The run is first seen writing, and then seen to pass 400 pieces, before the watchdog's first
    // look.
    QTRY_VERIFY_WITH_TIMEOUT(fetcher.piecesWritten > 0, kRunTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(cache->path() + "/1.flv").size() >= 400 * 512, kRunTimeoutMs);
    QTest::qWait(500); // the stream is all in by now
    fetcher.checkDownloads(); // a look that finds the data so far
    QCOMPARE(errors.count(), 0);
    QTest::qWait(1200);
    // The stalled stream keeps the run open: it neither ends nor fails by itself.
    QVERIFY(fetcher.isRunning());
    // The empty pieces since were no signs of life: the next look finds none.
    fetcher.checkDownloads();
    // The second look finds no piece since the first one, so it reports once. cacheName never
    // came, because 499 whole pieces are below the threshold of 500.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(names.count(), 0);

    // A stop reaches the stalled run within about 100 ms.
    fetcher.stop();
    QTRY_VERIFY_WITH_TIMEOUT(fetcher.isFinished(), 2000);
    QVERIFY(!QFile::exists(cache->path() + "/1.flv"));
    QCOMPARE(names.count(), 0);
    QCOMPARE(errors.count(), 1);
}

void TestGetMediaURL::stopMidRunDeletesTheFileAndEmitsNothing()
{
    setStream(R"({"speed": 1, "burstMs": 0})");
    GetMediaURL fetcher(2, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), 10000);
    fetcher.startFetch();
    QTRY_VERIFY_WITH_TIMEOUT(fetcher.piecesWritten > 0, kRunTimeoutMs);
    QVERIFY(QFile::exists(cache->path() + "/2.flv"));
    // The stop comes after pieces were written, yet it still deletes the file and emits neither
    // signal.
    fetcher.stop();
    QVERIFY(fetcher.wait(5000));
    QVERIFY(!QFile::exists(cache->path() + "/2.flv"));
    QCOMPARE(names.count(), 0);
    QCOMPARE(errors.count(), 0);
}

void TestGetMediaURL::startWhileRunningIsDropped()
{
    // A second live room makes the dropped start's settings show up in the request log if they
    // were ever used.
    sim->control("room", R"({"roomId": 5002, "uid": 52, "liveStatus": 1})");
    setStream(R"({"speed": 1, "burstMs": 0})");
    GetMediaURL fetcher(4, cache->path());
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QTRY_VERIFY_WITH_TIMEOUT(fetcher.piecesWritten > 0, kRunTimeoutMs);

    // The start with the new settings arrives while the first run is still going and is ignored:
    // only one play address for 5000 at quality 80 is asked, and one stream.
    fetcher.setConfig(QStringLiteral("5002"), 250);
    fetcher.startFetch();
    QTest::qWait(500);
    QVERIFY(fetcher.isRunning());
    QVERIFY(fetcher.wanted());
    const auto plays = sim->requests(QStringLiteral("/room/v1/Room/playUrl"));
    QCOMPARE(int(plays.size()), 1);
    QCOMPARE(plays[0]["query"].get<std::string>(), std::string("cid=5000&platform=web&qn=80"));
    QCOMPARE(int(sim->requests(QStringLiteral("/stream/5000/80.flv")).size()), 1);

    fetcher.stop();
    QVERIFY(fetcher.wait(5000));
    // Once the run has ended, a start begins a fresh run with the new settings.
    fetcher.startFetch();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->requests(QStringLiteral("/stream/5002/250.flv")).size()), 1, kRunTimeoutMs);
    fetcher.stop();
    QVERIFY(fetcher.wait(5000));
}

void TestGetMediaURL::startWhileStoppedRunEndsBeginsAfterIt_data()
{
    QTest::addColumn<bool>("stillWanted");
    QTest::newRow("reload") << true;
    QTest::newRow("stopped meanwhile") << false;
}

void TestGetMediaURL::startWhileStoppedRunEndsBeginsAfterIt()
{
    QFETCH(bool, stillWanted);
    sim->control("room", R"({"roomId": 5003, "uid": 53, "liveStatus": 1})");
    // The stream goes silent after 20000 bytes, so the run is still open but blocked when the stop
    // comes.
    setStream(R"({"speed": 1, "burstMs": 0, "stallAfterBytes": 20000})");
    GetMediaURL fetcher(8, cache->path());
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QTRY_VERIFY_WITH_TIMEOUT(fetcher.piecesWritten > 0, kRunTimeoutMs);

    // A reload: the stalled run is told to stop and the next start follows at once.
    fetcher.stop();
    // The old run has not ended yet, so isRunning stays true. Unlike a start during a live run,
    // this start is kept and begins once the stopped run ends.
    fetcher.fetch(QStringLiteral("5003"), 80, 3000);
    QVERIFY(fetcher.isRunning());
    if (!stillWanted)
        fetcher.stop(); // the tile was stopped before the old run ended

    const QString next = QStringLiteral("/stream/5003/80.flv");
    if (stillWanted) {
        QTRY_COMPARE_WITH_TIMEOUT(int(sim->requests(next).size()), 1, 2000);
        QVERIFY(fetcher.wanted());
    } else {
        QTest::qWait(1000);
        QCOMPARE(int(sim->requests(next).size()), 0);
        QVERIFY(!fetcher.isRunning());
    }
    fetcher.stop();
    QVERIFY(fetcher.wait(5000));
}

void TestGetMediaURL::watchdogReportsWithNoRun()
{
    GetMediaURL fetcher(5, cache->path());
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    // A quality code no stream has: the run ends before it asks for anything.
    fetcher.fetch(QStringLiteral("5000"), 7, 100);
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 2, 5000);
    fetcher.stop();
    QVERIFY(!fetcher.isRunning());
    // The empty simulator log shows that no request at all was made for the unknown quality.
    QVERIFY(sim->log().empty());
}

void TestGetMediaURL::watchdogClearsTheActivityFlag()
{
    setStream(R"({"speed": 0, "endAfterBytes": 100000})");
    GetMediaURL fetcher(6, cache->path());
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    QVERIFY(fetcher.piecesWritten > 0);
    QCOMPARE(errors.count(), 0);
    // The run's data is seen once; the looks after it find none.
    fetcher.checkDownloads();
    QCOMPARE(errors.count(), 0);
    fetcher.checkDownloads();
    QCOMPARE(errors.count(), 1);
    fetcher.checkDownloads();
    QCOMPARE(errors.count(), 2);
}

void TestGetMediaURL::endedStreamDeletesTheFile()
{
    // The stream ends by itself after one loop. The file is deleted all the same, and no error is
    // emitted for the normal end.
    setStream(R"({"speed": 0, "endAfterLoops": 1})");
    GetMediaURL fetcher(7, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    QVERIFY(!QFile::exists(cache->path() + "/7.flv"));
    QCOMPARE(errors.count(), 0);

    // The watchdog then finds no data: its first look sees what the run wrote, its second
    // reports.
    QVERIFY(fetcher.piecesWritten > 0);
    fetcher.checkDownloads();
    fetcher.checkDownloads();
    QCOMPARE(errors.count(), 1);
}

void TestGetMediaURL::emptyDurlEndsBeforeAnyFileIsOpened_data()
{
    QTest::addColumn<QString>("room");
    QTest::addColumn<QByteArray>("fault");
    // Each row must end the run with no cacheName and no error, and must leave the 11-byte file
    // from an earlier run untouched.
    QTest::newRow("offline room") << "5001" << QByteArray();
    QTest::newRow("empty durl")
        << "5000" << QByteArray(R"({"path": "/room/v1/Room/playUrl", "json": {"code": 0, "data": {"durl": []}}})");
    QTest::newRow("no durl") << "5000"
                             << QByteArray(R"({"path": "/room/v1/Room/playUrl", "json": {"code": 0, "data": {}}})");
    QTest::newRow("not json") << "5000" << QByteArray(R"({"path": "/room/v1/Room/playUrl", "body": "<html>"})");
    QTest::newRow("server error") << "5000" << QByteArray(R"({"path": "/room/v1/Room/playUrl", "status": 502})");
    QTest::newRow("stream refused") << "5000" << QByteArray(R"({"path": "/stream/5000/80.flv", "status": 404})");
    QTest::newRow("unknown quality") << "5000" << QByteArray("skip");
}

void TestGetMediaURL::emptyDurlEndsBeforeAnyFileIsOpened()
{
    QFETCH(QString, room);
    QFETCH(QByteArray, fault);
    setStream(R"({"speed": 0})");
    if (!fault.isEmpty() && fault != "skip")
        sim->control("fault", fault);
    // A play address that lists no stream moves an "auto" run to today's play info, which has
    // none either.
    if (fault.contains("\"durl\": []"))
        sim->control("fault",
            R"({"path": "/xlive/web-room/v2/index/getRoomPlayInfo", "json": {"code": 0, "data": {"playurl_info": null}}})");
    // A file left from an earlier run: a run that opened the file would truncate it.
    const QString name = cache->path() + QStringLiteral("/8.flv");
    QFile old(name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier run");
    old.close();

    GetMediaURL fetcher(8, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(room, fault == "skip" ? 123 : 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    QCOMPARE(names.count(), 0);
    QCOMPARE(errors.count(), 0);
    // 11 is the length of "earlier run", so no row opened the file for writing.
    QCOMPARE(QFileInfo(name).size(), qint64(11));
}

void TestGetMediaURL::sizeCapReached_data()
{
    QTest::addColumn<int>("cap");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("names");

    // Cap and pieces are counted in 512-byte pieces. 699 pieces under a cap of 700 give no error,
    // while 700 and 1300 reach the cap once.
    QTest::newRow("one short of the cap") << 700 << 699 << 0 << 1;
    QTest::newRow("exactly the cap") << 700 << 700 << 1 << 1;
    QTest::newRow("past the cap") << 700 << 1300 << 1 << 1;
    // 1200 pieces are twice a cap of 600 and bring two errors, one for each cap's worth of data.
    QTest::newRow("twice the cap") << 600 << 1200 << 2 << 1;
    // A cap equal to quality 80's threshold of 500 pieces brings an error and keeps the file from
    // being handed over.
    QTest::newRow("cap at the threshold") << 500 << 600 << 1 << 0;
}

void TestGetMediaURL::sizeCapReached()
{
    QFETCH(int, cap);
    QFETCH(int, pieces);
    QFETCH(int, errors);
    QFETCH(int, names);
    QCOMPARE(GetMediaURL::kSizeCap, 2048000);
    setStream("{\"speed\": 0, \"endAfterBytes\": " + QByteArray::number(pieces * 512) + "}");
    GetMediaURL fetcher(9, cache->path());
    fetcher.setSizeCapForTest(cap);
    QSignalSpy nameSpy(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errorSpy(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    QCOMPARE(errorSpy.count(), errors);
    QCOMPARE(nameSpy.count(), names);
}

void TestGetMediaURL::stopWhileWaitingForTheAnswer_data()
{
    QTest::addColumn<QString>("hangingPath");
    QTest::newRow("play address") << "/room/v1/Room/playUrl";
    QTest::newRow("stream") << "/stream/5000/80.flv";
}

void TestGetMediaURL::stopWhileWaitingForTheAnswer()
{
    QFETCH(QString, hangingPath);
    setStream(R"({"speed": 0})");
    // A hanging fault means the simulator never answers that path, so the run waits in the middle
    // of a request.
    sim->control("fault", "{\"path\": \"" + hangingPath.toUtf8() + "\", \"hang\": true}");
    GetMediaURL fetcher(10, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    QSignalSpy errors(&fetcher, &GetMediaURL::downloadError);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->requests(hangingPath).size()), 1, kRunTimeoutMs);
    QTest::qWait(200);
    // 200 ms after the request the run is still blocked, so the stop below reaches a run waiting
    // for an answer.
    QVERIFY(fetcher.isRunning());
    fetcher.stop();
    // The stop ends the run within two seconds even though the answer never comes.
    QTRY_VERIFY_WITH_TIMEOUT(fetcher.isFinished(), 2000);
    QVERIFY(!QFile::exists(cache->path() + "/10.flv"));
    QCOMPARE(names.count(), 0);
    QCOMPARE(errors.count(), 0);
}

void TestGetMediaURL::hostileRoomIdIsEncoded()
{
    GetMediaURL fetcher(11, cache->path());
    // The room id carries &, =, / and "..", which would add a parameter or move a path if they
    // were sent as they stand.
    fetcher.setConfig(QStringLiteral("5000&qn=1/../x"), 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    const auto plays = sim->requests(QStringLiteral("/room/v1/Room/playUrl"));
    QCOMPARE(int(plays.size()), 1);
    // The id is percent-encoded, so cid stays a single parameter and qn=80 is the only quality.
    QCOMPARE(plays[0]["query"].get<std::string>(), std::string("cid=5000%26qn%3D1%2F..%2Fx&platform=web&qn=80"));
    // The encoded id names no stream, so the stream path for room 5000 is never asked.
    QVERIFY(sim->requests(QStringLiteral("/stream/5000/80.flv")).empty());
}

void TestGetMediaURL::unopenableCacheFileIsGivenUp()
{
    setStream(R"({"speed": 1})");
    // The run cache folder is gone: the file can never be opened.
    GetMediaURL fetcher(12, cache->path() + QStringLiteral("/removed"));
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    // The run is still going after three seconds, but it does end within the run timeout and never
    // hands a file over.
    QVERIFY(!fetcher.wait(3000));
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    QCOMPARE(names.count(), 0);
}

void TestGetMediaURL::refusedStreamAskedAgainAsTheLivePage_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("simMode");
    QTest::addColumn<bool>("refuseOnce");
    QTest::addColumn<int>("streamRequests");
    QTest::addColumn<bool>("handedOver");
    // The "auto" row is refused once and asks the stream a second time as the live page, so it
    // makes two requests and hands over. The "classic" row gives up after its single refused
    // request.
    QTest::newRow("auto, refused once") << "auto"
                                        << "classic" << true << 2 << true;
    QTest::newRow("classic, refused once") << "classic"
                                           << "classic" << true << 1 << false;
    QTest::newRow("current against today's service") << "current"
                                                     << "current" << false << 1 << true;
    // The play address is refused first: the run has moved to today's form before the stream is asked.
    QTest::newRow("auto against today's service") << "auto"
                                                  << "current" << false << 1 << true;
}

void TestGetMediaURL::refusedStreamAskedAgainAsTheLivePage()
{
    QFETCH(QString, protocol);
    QFETCH(QString, simMode);
    QFETCH(bool, refuseOnce);
    QFETCH(int, streamRequests);
    QFETCH(bool, handedOver);
    service::Endpoints endpoints = sim->endpoints();
    endpoints.protocol = protocol;
    // Only this test's endpoints use the row's protocol. init restores the simulator's endpoints
    // for the next test.
    service::Endpoints::setCurrent(endpoints);
    sim->control("set", "{\"protocol\": \"" + simMode.toLatin1() + "\"}");
    if (refuseOnce)
        sim->control("fault", R"({"path": "/stream/5000/80.flv", "status": 403, "times": 1})");
    // Today's form asks getRoomPlayInfo: it offers the same stream.
    playinfo::Codec flv;
    flv.currentQn = 80;
    flv.acceptQn = {80};
    flv.baseUrl = "/stream/5000/80.flv?";
    flv.hosts = {{sim->httpBase().toString().toStdString(), "expires=1"}};
    sim->control("fault", playinfo::fault(playinfo::answer({flv})));
    setStream(R"({"speed": 0, "endAfterBytes": 300000})");

    GetMediaURL fetcher(0, cache->path());
    QSignalSpy names(&fetcher, &GetMediaURL::cacheName);
    fetcher.setConfig(QStringLiteral("5000"), 80);
    fetcher.startFetch();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    sim->control("set", R"({"protocol": "classic"})");

    QCOMPARE(names.count(), handedOver ? 1 : 0);
    const auto streams = sim->requests(QStringLiteral("/stream/5000/80.flv"));
    QCOMPARE(int(streams.size()), streamRequests);
    // The last stream request carries the live page as referer and the browser agent when the run
    // handed over, and neither when it did not.
    const auto& last = streams[streams.size() - 1]["headers"];
    QCOMPARE(QString::fromStdString(last.value("referer", std::string())),
        handedOver ? QStringLiteral("https://live.bilibili.com/") : QString());
    if (handedOver)
        QCOMPARE(QByteArray::fromStdString(last.value("user-agent", std::string())), service::kBrowserAgent);

    // The refusal moved the run (auto only): the next run asks as the live page at once.
    if (refuseOnce) {
        sim->clearLog();
        fetcher.startFetch();
        QVERIFY(fetcher.wait(kRunTimeoutMs));
        const auto next = sim->requests(QStringLiteral("/stream/5000/80.flv"));
        QCOMPARE(int(next.size()), 1);
        QCOMPARE(QString::fromStdString(next[0]["headers"].value("referer", std::string())).isEmpty(), !handedOver);
    }
}

QTEST_GUILESS_MAIN(TestGetMediaURL)
// An HLS stream whose playlist moves on while every segment is refused brings no byte: the
// download watchdog says so while the run still follows the playlist, as for a stalled FLV
// stream.
void TestGetMediaURL::watchdogHearsSegmentsThatFail()
{
    // This test switches both the endpoints and the simulator to today's form and gives room 5002
    // an HLS offer whose segments are refused from the start.
    service::Endpoints endpoints = sim->endpoints();
    endpoints.protocol = QStringLiteral("current");
    service::Endpoints::setCurrent(endpoints);
    sim->control("set", R"({"protocol": "current"})");
    sim->control("room", R"({"roomId": 5002, "uid": 52, "uname": "W", "title": "T", "liveStatus": 1,
        "offer": "hls-ts", "hls": {"refuseSegmentsAfterMs": 0}})");

    GetMediaURL fetcher(2, cache->path());
    QList<bool> runningAtError;
    // isRunning is recorded at each error to show that the watchdog reports while the run is still
    // following the playlist.
    connect(&fetcher, &GetMediaURL::downloadError, this, [&] { runningAtError << fetcher.isRunning(); });
    fetcher.fetch(QStringLiteral("5002"), 80, 1000);
    // The wait for the first error starts only once the playlist has been asked.
    QTRY_VERIFY_WITH_TIMEOUT(!sim->requests(QStringLiteral("/hls/5002/80/ts/index.m3u8")).empty(), kRunTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!runningAtError.isEmpty(), 8000);
    QVERIFY(runningAtError.first());
    // Every segment was refused, so not a single piece was written.
    QCOMPARE(fetcher.piecesWritten.load(), quint64(0));
    fetcher.stop();
    QVERIFY(fetcher.wait(kRunTimeoutMs));
    // The simulator goes back to the classic protocol that the other tests expect.
    sim->control("set", R"({"protocol": "classic"})");
}

#include "test_get_media_url.moc"
