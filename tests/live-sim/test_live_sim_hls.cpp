#include "service/HlsPlaylist.h"
#include "service/HttpRequest.h"
#include "service/PlayInfo.h"
#include "support/LiveSim.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>
#include <array>
#include <memory>

// The simulator's HLS rooms: live playlists whose window moves with the clock, segments that
// play on across the loop of the fixture, and the faults and rules that come with them.
class TestLiveSimHls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void playlistWindowMovesWithTime_data();
    void playlistWindowMovesWithTime();
    void segmentsPlayOnAcrossTheLoop_data();
    void segmentsPlayOnAcrossTheLoop();
    void segmentsWantTheLivePageInCurrentMode_data();
    void segmentsWantTheLivePageInCurrentMode();
    void unservedAddresses_data();
    void unservedAddresses();
    void frozenPlaylistStopsChanging();
    void droppedSegmentLeavesAGap();
    void segmentsShareTheThrottledLink();
    void todaysAddressesExpire();

private:
    QUrl url(const QString& pathAndQuery) const { return QUrl(sim->httpBase().toString() + pathAndQuery); }
    std::unique_ptr<LiveSim> sim;
};

namespace {

// The fixture loops after this many segments (a 16-s source in 2-s segments).
constexpr int kLoopSegments = 8;

const QByteArray kLivePage = "https://live.bilibili.com/710";

struct Playlist
{
    bool valid = false;
    int version = 0;
    int targetDuration = 0;
    qint64 sequence = -1;
    QString map; // the EXT-X-MAP URI, if any
    QStringList uris;
    QList<double> durations;
};

Playlist readPlaylist(const QByteArray& text)
{
    Playlist playlist;
    const QList<QByteArray> lines = text.split('\n');
    playlist.valid = !lines.isEmpty() && lines.first().trimmed() == "#EXTM3U";
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("#EXT-X-VERSION:")))
            playlist.version = line.mid(15).toInt();
        else if (line.startsWith(QLatin1String("#EXT-X-TARGETDURATION:")))
            playlist.targetDuration = line.mid(22).toInt();
        else if (line.startsWith(QLatin1String("#EXT-X-MEDIA-SEQUENCE:")))
            playlist.sequence = line.mid(22).toLongLong();
        else if (line.startsWith(QLatin1String("#EXT-X-MAP:URI=\"")))
            playlist.map = line.mid(16).chopped(1);
        else if (line.startsWith(QLatin1String("#EXTINF:")))
            playlist.durations << line.mid(8).section(QLatin1Char(','), 0, 0).toDouble();
        else if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            playlist.uris << line;
    }
    return playlist;
}

service::HttpHeaders fromLivePage()
{
    return {{"Referer", kLivePage}};
}

// Per elementary stream, the presentation times of the packets a reader finds in a file, in
// the order it finds them; empty when ffprobe could not read it.
QMap<int, QList<double>> packetTimes(const QString& path, QString* problems)
{
    QProcess probe;
    probe.start(QStringLiteral(VISTOMAR_FFPROBE),
        {QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-show_entries"),
            QStringLiteral("packet=stream_index,pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    QMap<int, QList<double>> times;
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return times;
    *problems = QString::fromUtf8(probe.readAllStandardError()).trimmed();
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        bool streamOk = false;
        bool timeOk = false;
        const int stream = fields.value(0).toInt(&streamOk);
        const double time = fields.value(1).toDouble(&timeOk);
        if (streamOk && timeOk)
            times[stream] << time;
    }
    return times;
}

} // namespace

void TestLiveSimHls::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 710, "uid": 71, "liveStatus": 1},
        {"roomId": 711, "uid": 72, "liveStatus": 1, "offer": "hls-ts"},
        {"roomId": 712, "uid": 73, "liveStatus": 0},
        {"roomId": 713, "uid": 74, "liveStatus": 0},
        {"roomId": 714, "uid": 75, "liveStatus": 1, "streamTtl": 2, "hostsPerStream": 2, "hls": {"form": "today"}}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
}

void TestLiveSimHls::init()
{
    sim->control("set", R"({"protocol": "classic", "link": {}})");
    sim->control("faults/clear", "{}");
    sim->control("room", R"({"roomId": 711, "hls": {}})");
    sim->clearLog();
}

void TestLiveSimHls::playlistWindowMovesWithTime_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("map");
    QTest::newRow("MPEG-TS") << "ts" << 3 << QString();
    QTest::newRow("fragmented MP4") << "fmp4" << 7 << "init.mp4";
}

void TestLiveSimHls::playlistWindowMovesWithTime()
{
    QFETCH(QString, format);
    QFETCH(int, version);
    QFETCH(QString, map);
    const QString path = QStringLiteral("/hls/710/250/%1/index.m3u8").arg(format);
    const Playlist first = readPlaylist(service::httpGet(url(path + "?expires=1&qn=250")).body);
    QVERIFY(first.valid);
    QCOMPARE(first.version, version);
    QCOMPARE(first.targetDuration, 2);
    QCOMPARE(first.map, map);
    QCOMPARE(first.uris.size(), 6);
    QCOMPARE(first.durations.size(), 6);
    for (double duration : first.durations)
        QVERIFY(duration > 1.5 && duration <= 2.0);
    for (const QString& uri : first.uris)
        QVERIFY2(QUrl(uri).isRelative() && !uri.contains(QLatin1Char('/')), qPrintable(uri));

    // A new segment every 2 s: the window moves on, whether read or not, without a hole.
    Playlist later;
    QTRY_VERIFY_WITH_TIMEOUT(
        (later = readPlaylist(service::httpGet(url(path)).body), later.sequence > first.sequence), 10000);
    QCOMPARE(later.uris.size(), 6);
    const qint64 moved = later.sequence - first.sequence;
    if (moved < 6) {
        QCOMPARE(later.uris.mid(0, 6 - int(moved)), first.uris.mid(int(moved)));
        QVERIFY(!first.uris.contains(later.uris.last()));
    }

    // Each playlist served is in the log with the window it listed.
    int logged = 0;
    for (const auto& entry : sim->log()) {
        if (entry.value("kind", "") != "playlist" || entry.value("format", "") != format.toStdString())
            continue;
        QCOMPARE(entry.value("room", ""), std::string("710"));
        QCOMPARE(entry["segments"].size(), std::size_t(6));
        ++logged;
    }
    QVERIFY(logged >= 2);
    QVERIFY(!sim->requests(path).empty());
}

void TestLiveSimHls::segmentsPlayOnAcrossTheLoop_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("MPEG-TS") << "ts";
    QTest::newRow("fragmented MP4") << "fmp4";
}

// The segments of a window that holds the loop's seam, played one after the other: every
// stream's times rise packet by packet, the picture's without a jump, over the whole window.
void TestLiveSimHls::segmentsPlayOnAcrossTheLoop()
{
    QFETCH(QString, format);
    sim->control("room", R"({"roomId": 712, "liveStatus": 1})"); // its stream begins now (the first row)
    const QUrl playlistUrl = url(QStringLiteral("/hls/712/80/%1/index.m3u8").arg(format));
    const auto holdsSeam = [](const Playlist& p) {
        for (qint64 sequence = p.sequence + 1; sequence < p.sequence + p.uris.size(); ++sequence) {
            if (sequence % kLoopSegments == 0)
                return true;
        }
        return false;
    };
    Playlist playlist;
    QTRY_VERIFY_WITH_TIMEOUT(
        (playlist = readPlaylist(service::httpGet(playlistUrl).body), playlist.valid && holdsSeam(playlist)), 30000);

    QByteArray all;
    QStringList names;
    if (!playlist.map.isEmpty())
        names << playlist.map;
    names << playlist.uris;
    QList<QByteArray> received;
    for (const QString& name : names) {
        const service::HttpResult segment = service::httpGet(playlistUrl.resolved(QUrl(name)));
        QVERIFY2(segment.ok, qPrintable(name + QLatin1Char(' ') + segment.error));
        received << segment.body;
        all += segment.body;
    }

    // The log holds each segment sent, with the digest of exactly these bytes.
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->segmentsSent("712").size()), names.size(), 5000);
    const auto sent = sim->segmentsSent("712");
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(QString::fromStdString(sent[i]["name"].get<std::string>()), names.at(i));
        QCOMPARE(QString::fromStdString(sent[i]["format"].get<std::string>()), format);
        QCOMPARE(QString::fromStdString(sent[i]["how"].get<std::string>()), QStringLiteral("end"));
        QCOMPARE(sent[i]["bytes"].get<qint64>(), qint64(received.at(i).size()));
        QCOMPARE(QByteArray::fromStdString(sent[i]["sha256"].get<std::string>()),
            QCryptographicHash::hash(received.at(i), QCryptographicHash::Sha256).toHex());
    }

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("window.") + (format == QLatin1String("ts") ? "ts" : "mp4")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(all) == all.size());
    file.close();
    QString problems;
    const QMap<int, QList<double>> times = packetTimes(file.fileName(), &problems);
    QCOMPARE(times.size(), 2); // picture and sound
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    for (auto it = times.begin(); it != times.end(); ++it) {
        const QList<double>& t = it.value();
        for (int i = 1; i < t.size(); ++i)
            QVERIFY2(t.at(i) > t.at(i - 1),
                qPrintable(QStringLiteral("stream %1: %2 after %3").arg(it.key()).arg(t.at(i)).arg(t.at(i - 1))));
        // Six segments of 2 s, played on without a hole of a tenth of a second.
        QVERIFY2(t.last() - t.first() > 11.5, qPrintable(QString::number(t.last() - t.first())));
        for (int i = 1; i < t.size(); ++i)
            QVERIFY2(t.at(i) - t.at(i - 1) < 0.1, qPrintable(QStringLiteral("a jump after %1 s").arg(t.at(i - 1))));
    }
}

void TestLiveSimHls::segmentsWantTheLivePageInCurrentMode_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("what"); // playlist, segment or init
    QTest::addColumn<bool>("referer");
    QTest::addColumn<int>("status");
    for (const char* what : {"playlist", "segment", "init"}) {
        QTest::addRow("current, %s without Referer", what) << "current" << what << false << 403;
        QTest::addRow("current, %s from the live page", what) << "current" << what << true << 200;
        QTest::addRow("classic, %s without Referer", what) << "classic" << what << false << 200;
    }
}

void TestLiveSimHls::segmentsWantTheLivePageInCurrentMode()
{
    QFETCH(QString, protocol);
    QFETCH(QString, what);
    QFETCH(bool, referer);
    QFETCH(int, status);
    const Playlist playlist
        = readPlaylist(service::httpGetWith(url("/hls/710/250/fmp4/index.m3u8"), fromLivePage()).body);
    QVERIFY(playlist.valid && !playlist.uris.isEmpty());
    sim->control("set", QStringLiteral(R"({"protocol": "%1"})").arg(protocol).toUtf8());
    QString name = QStringLiteral("index.m3u8");
    if (what == QLatin1String("segment"))
        name = playlist.uris.last();
    else if (what == QLatin1String("init"))
        name = playlist.map;
    const service::HttpResult result = service::httpGetWith(url("/hls/710/250/fmp4/" + name),
        referer ? fromLivePage() : service::HttpHeaders {{"Cookie", "buvid3=A-1infoc"}});
    QCOMPARE(result.status, status);
    if (status == 200 && what != QLatin1String("playlist"))
        QVERIFY(result.body.size() > 1000);
}

void TestLiveSimHls::unservedAddresses_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("a room not live") << "/hls/713/250/ts/index.m3u8";
    QTest::newRow("an unknown room") << "/hls/99999/250/ts/index.m3u8";
    QTest::newRow("an unknown form") << "/hls/710/250/mkv/index.m3u8";
    QTest::newRow("a segment still to come") << "/hls/710/250/ts/seg-99999999.ts";
    QTest::newRow("a segment of the other form") << "/hls/710/250/ts/seg-5.m4s";
    QTest::newRow("no init for MPEG-TS") << "/hls/710/250/ts/init.mp4";
    QTest::newRow("not a segment name") << "/hls/710/250/fmp4/seg-x.m4s";
}

void TestLiveSimHls::unservedAddresses()
{
    QFETCH(QString, path);
    QCOMPARE(service::httpGet(url(path)).status, 404);
    QVERIFY(sim->segmentsSent("710").empty());
}

// A frozen playlist stays as it was while the clock goes on; unfrozen, it catches up.
void TestLiveSimHls::frozenPlaylistStopsChanging()
{
    const QUrl playlistUrl = url("/hls/711/400/ts/index.m3u8");
    sim->control("room", R"({"roomId": 711, "hls": {"freezeAfterMs": 0}})");
    const QByteArray frozen = service::httpGet(playlistUrl).body;
    QVERIFY(readPlaylist(frozen).valid);
    QTest::qWait(2500); // longer than a segment
    QCOMPARE(service::httpGet(playlistUrl).body, frozen);
    // The segments it lists are still served.
    QVERIFY(service::httpGet(playlistUrl.resolved(QUrl(readPlaylist(frozen).uris.last()))).ok);

    sim->control("room", R"({"roomId": 711, "hls": {}})");
    QVERIFY(readPlaylist(service::httpGet(playlistUrl).body).sequence > readPlaylist(frozen).sequence);
}

// A dropped segment is never listed: the window starts again after it, so a reader sees the
// media sequence jump over it, and the address of the dropped one is not served.
void TestLiveSimHls::droppedSegmentLeavesAGap()
{
    const QUrl playlistUrl = url("/hls/711/80/ts/index.m3u8");
    const Playlist before = readPlaylist(service::httpGet(playlistUrl).body);
    QVERIFY(before.valid);
    const qint64 newest = before.sequence + before.uris.size() - 1;
    const qint64 dropped = newest + 2; // still to come, with a segment's time to spare
    sim->control("room", QStringLiteral(R"({"roomId": 711, "hls": {"skipSegments": [%1]}})").arg(dropped).toUtf8());
    Playlist after;
    QTRY_VERIFY_WITH_TIMEOUT(
        (after = readPlaylist(service::httpGet(playlistUrl).body), after.sequence + after.uris.size() - 1 > dropped),
        15000);
    QCOMPARE(after.sequence, dropped + 1);
    QVERIFY(after.uris.size() < 6);

    // Every playlist served on the way lists a window without the dropped segment.
    qint64 lastSeen = -1;
    for (const auto& entry : sim->log()) {
        if (entry.value("kind", "") != "playlist" || entry.value("room", "") != "711")
            continue;
        const qint64 sequence = entry["mediaSequence"].get<qint64>();
        const qint64 last = sequence + qint64(entry["segments"].size()) - 1;
        QVERIFY(dropped < sequence || dropped > last);
        lastSeen = qMax(lastSeen, last);
    }
    QVERIFY(lastSeen > dropped);
    // Its name, as the segments before and after it are named.
    const QString droppedName = QString(before.uris.last()).replace(QString::number(newest), QString::number(dropped));
    QCOMPARE(service::httpGet(playlistUrl.resolved(QUrl(droppedName))).status, 404);
}

// Two segments at once on a link of 100 kB/s: together they never come faster than the
// link carries.
void TestLiveSimHls::segmentsShareTheThrottledLink()
{
    constexpr qint64 kRate = 100000;
    const QUrl playlistUrl = url("/hls/710/10000/ts/index.m3u8");
    const Playlist playlist = readPlaylist(service::httpGet(playlistUrl).body);
    QVERIFY(playlist.uris.size() >= 2);
    sim->control("set", R"({"link": {"bytesPerSecond": 100000}})");
    QElapsedTimer clock;
    clock.start();
    QNetworkAccessManager manager;
    std::array<QByteArray, 2> bodies;
    std::array<QNetworkReply*, 2> replies {};
    for (size_t k = 0; k < replies.size(); ++k) {
        replies[k] = manager.get(QNetworkRequest(playlistUrl.resolved(QUrl(playlist.uris.at(int(k))))));
        connect(replies[k], &QNetworkReply::readyRead, this, [&, k] { bodies[k] += replies[k]->readAll(); });
    }
    QTest::qWait(1000);
    const qint64 wall = clock.elapsed();
    for (QNetworkReply* reply : replies) {
        reply->abort();
        delete reply;
    }
    const qint64 total = bodies[0].size() + bodies[1].size();
    QVERIFY(total > 0);
    QVERIFY2(total <= kRate * wall / 1000 + kRate / 10,
        qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(total).arg(wall)));
    // Segments cut short by the client are logged as such.
    QTRY_COMPARE_WITH_TIMEOUT(int(sim->segmentsSent("710").size()), 2, 5000);
    for (const auto& entry : sim->segmentsSent("710"))
        QCOMPARE(entry.value("how", ""), std::string("closed"));
}

QTEST_GUILESS_MAIN(TestLiveSimHls)
// Today's play info and fMP4 playlists, read by the program's own readers: several hosts per
// stream, the stream_ttl and expires= of every address, a playlist in today's form, and
// everything under an address refused once it expired.
using Json = nlohmann::ordered_json;

void TestLiveSimHls::todaysAddressesExpire()
{
    const auto playInfo = [this] {
        return service::readRoomPlayInfo(service::httpGet(url(QStringLiteral("/xlive/web-room/v2/index/getRoomPlayInfo?"
                                                                             "room_id=714&protocol=0,1&format=0,1,2&"
                                                                             "codec=0&qn=10000&platform=web")))
                                             .body);
    };
    const std::optional<service::PlayInfo> info = playInfo();
    QVERIFY(info);
    QCOMPARE(info->streams.size(), 3);
    const service::StreamOffer flv = info->streams.at(0);
    const service::StreamOffer fmp4 = info->streams.at(2);
    QCOMPARE(fmp4.container, QStringLiteral("mp4"));
    for (const service::StreamOffer& offer : info->streams) {
        QCOMPARE(offer.ttlSeconds, 2);
        QCOMPARE(offer.hosts.size(), 2);
        QCOMPARE(offer.hosts.at(0).host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(offer.hosts.at(1).host(), QStringLiteral("localhost"));
        for (const QUrl& host : offer.hosts)
            QVERIFY(QUrlQuery(host).queryItemValue(QStringLiteral("expires")).toLongLong()
                > QDateTime::currentSecsSinceEpoch());
    }

    const service::HttpResult answer = service::httpGet(fmp4.hosts.at(0));
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.body.contains("#EXT-X-VERSION:7\n"));
    const QRegularExpression title(QStringLiteral("^#EXTINF:\\d+\\.\\d\\d,b29c3\\|[0-9a-f]{8}$"));
    int titles = 0;
    for (const QByteArray& line : answer.body.split('\n')) {
        if (line.startsWith("#EXTINF:")) {
            QVERIFY2(title.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            ++titles;
        }
    }
    const std::optional<service::MediaPlaylist> playlist = service::readMediaPlaylist(answer.body, answer.url);
    QVERIFY(playlist && playlist->initSection && !playlist->segments.isEmpty());
    QCOMPARE(playlist->segments.size(), titles);
    QVERIFY2(QRegularExpression(QStringLiteral("^h\\d+\\.m4s$")).match(playlist->initSection->fileName()).hasMatch(),
        qPrintable(playlist->initSection->toString()));
    for (const service::MediaSegment& segment : playlist->segments)
        QCOMPARE(segment.url.fileName(), QStringLiteral("%1.m4s").arg(segment.sequence));
    const QUrl segment = playlist->segments.last().url;
    const QUrl init = *playlist->initSection;
    QCOMPARE(service::httpGet(segment).status, 200);
    QCOMPARE(service::httpGet(init).status, 200);

    // Past the address's life: its playlist, init section and segments are refused, and so is
    // a new FLV connection; a fresh address serves again.
    QTRY_COMPARE_WITH_TIMEOUT(service::httpGet(fmp4.hosts.at(0)).status, 403, 10000);
    QCOMPARE(service::httpGet(segment).status, 403);
    QCOMPARE(service::httpGet(init).status, 403);
    QCOMPARE(service::httpGet(flv.hosts.at(1)).status, 403);
    const std::optional<service::PlayInfo> fresh = playInfo();
    QVERIFY(fresh);
    QCOMPARE(service::httpGet(fresh->streams.at(2).hosts.at(1)).status, 200);
    int expiredLogged = 0;
    for (const Json& entry : sim->log())
        expiredLogged += entry.value("kind", std::string()) == "expired" ? 1 : 0;
    QVERIFY(expiredLogged >= 4);
}

#include "test_live_sim_hls.moc"
