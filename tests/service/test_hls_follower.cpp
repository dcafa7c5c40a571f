#include "service/HlsFollower.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

using service::HlsFollower;
using service::PieceSource;

namespace {

// A playlist server on 127.0.0.1 whose answers a test decides request by request, so that
// the playlist can change as the follower reloads it. Runs on the test's thread; the
// follower runs on a worker thread.
class PlaylistServer : public QObject
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray location; // a redirect's target
        bool hang = false; // never answers
        bool endless = false; // a body without length that never ends
        qint64 announced = -1; // a Content-Length other than the body's; the connection then stays open
    };
    // The answer to the count-th request (from 1) for path.
    using Handler = std::function<Answer(const QString& path, int count)>;

    PlaylistServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, &PlaylistServer::accept);
    }

    void setHandler(Handler h) { handler = std::move(h); }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }
    int count(const QString& path) const { return counts.value(path); }

    QStringList paths; // every request's path, in order
    QList<QByteArray> heads; // every request's head
    int endlessOpen = 0; // endless answers still being sent

private:
    void accept()
    {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = pending[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray head = buffer;
        pending.remove(socket);
        const QString path = QUrl(QString::fromLatin1(head.split(' ').value(1))).path();
        paths << path;
        heads << head;
        const Answer answer = handler ? handler(path, ++counts[path]) : Answer {404};
        if (answer.hang)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n";
        if (!answer.location.isEmpty())
            reply += "Location: " + answer.location + "\r\n";
        if (answer.endless) {
            socket->write(reply + "Content-Type: application/vnd.apple.mpegurl\r\n\r\n#EXTM3U\n");
            ++endlessOpen;
            auto* more = new QTimer(socket);
            connect(more, &QTimer::timeout, socket,
                [socket] { socket->write("#EXT-X-NOTHING:" + QByteArray(64 * 1024, 'x') + "\n"); });
            connect(socket, &QObject::destroyed, this, [this] { --endlessOpen; });
            more->start(5);
            return;
        }
        const qint64 length = answer.announced >= 0 ? answer.announced : answer.body.size();
        socket->write(reply + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n" + answer.body);
        if (answer.announced < 0)
            socket->disconnectFromHost();
    }

    QTcpServer server;
    Handler handler;
    QHash<QTcpSocket*, QByteArray> pending;
    QHash<QString, int> counts;
};

// The bytes of segment n: long enough for several pieces, and each one different.
QByteArray segment(qint64 n, const char* kind = "ts")
{
    QByteArray body;
    while (body.size() < 1300)
        body += kind + QByteArray::number(n) + "|" + QByteArray::number(body.size()) + ";";
    return body;
}

QByteArray segments(const QList<qint64>& numbers)
{
    QByteArray bytes;
    for (const qint64 n : numbers)
        bytes += segment(n);
    return bytes;
}

QList<qint64> range(qint64 first, qint64 last)
{
    QList<qint64> numbers;
    for (qint64 n = first; n <= last; ++n)
        numbers << n;
    return numbers;
}

// A live playlist of the segments first..last ("/s<n>.ts"), whose segments last as long as
// its target duration.
QByteArray window(qint64 first, qint64 last, bool endList = false, const char* target = "0.3")
{
    QByteArray text = QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:") + target
        + "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + "\n";
    for (qint64 n = first; n <= last; ++n)
        text += QByteArray("#EXTINF:") + target + ",\ns" + QByteArray::number(n) + ".ts\n";
    if (endList)
        text += "#EXT-X-ENDLIST\n";
    return text;
}

// The segment number a path "/s<n>.ts" names, or -1.
qint64 segmentNumber(const QString& path)
{
    if (!path.startsWith(QLatin1String("/s")) || !path.endsWith(QLatin1String(".ts")))
        return -1;
    bool ok = false;
    const qint64 n = path.mid(2, path.size() - 5).toLongLong(&ok);
    return ok ? n : -1;
}

// What the standard output receives meanwhile: the program's report lines. Handed on to the
// real standard output when taken, so that the test's log keeps them.
class OutputCapture
{
public:
    OutputCapture()
    {
        std::fflush(stdout);
        if (file.open()) {
            saved = ::dup(STDOUT_FILENO);
            ::dup2(file.handle(), STDOUT_FILENO);
        }
    }
    ~OutputCapture() { take(); }

    QByteArray take()
    {
        if (saved < 0)
            return captured;
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
        file.seek(0);
        captured = file.readAll();
        std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
        std::fflush(stdout);
        return captured;
    }

private:
    QTemporaryFile file;
    int saved = -1;
    QByteArray captured;
};

const service::HttpHeaders kHeaders {{"User-Agent", "vistomar-test"}, {"Referer", "https://live.example.invalid/1"}};

// What a follower gave, read as the stream road's callers read it.
struct Run
{
    bool opened = false;
    int status = 0;
    std::optional<PieceSource::Read> end; // End or Failed; none when stopped
    QString error;
    QByteArray bytes;
    int largestPiece = 0;
    qint64 endedAtMs = 0; // since open began
    QByteArray output; // the report lines written meanwhile
};

} // namespace

Q_DECLARE_METATYPE(PlaylistServer::Answer)

// The follower of a live HLS playlist against a local server: segments handed out once and
// in order from the live edge, gaps and failures reported and passed over, the bounds on
// silence and size, and the stop flag.
class TestHlsFollower : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followsTheWindow_data();
    void followsTheWindow();
    void endedPlaylistEndsAfterItsLastSegment();
    void gapsAreReportedAndReadingGoesOn();
    void stillPlaylistFailsAfterTheSilenceBound_data();
    void stillPlaylistFailsAfterTheSilenceBound();
    void failingSegmentsEndTheStreamAfterTheSilenceBound_data();
    void failingSegmentsEndTheStreamAfterTheSilenceBound();
    void expiredAddressIsRenewedWithoutAGap_data();
    void expiredAddressIsRenewedWithoutAGap();
    void hugeOrEndlessPlaylistIsRefused_data();
    void hugeOrEndlessPlaylistIsRefused();
    void failingSegmentIsTriedAgainThenPassedOver_data();
    void failingSegmentIsTriedAgainThenPassedOver();
    void initSectionFirstAndWhenItChanges();
    void masterPlaylistBehindARedirect();
    void openFailures_data();
    void openFailures();
    void stopFlagIsHonoured_data();
    void stopFlagIsHonoured();

private:
    // Runs a follower of path until it ends or fails, or until keepGoing is cleared.
    Run follow(const QString& path, std::atomic<bool>& keepGoing, int silenceMs = 10000, int requestMs = 5000,
        int waitMs = 30000);
    // The same with a way to fresh addresses (each call hands out the next of fresh) and
    // an address life.
    Run follow(const QString& path, std::atomic<bool>& keepGoing, const QStringList& fresh, int ttlSeconds,
        int waitMs = 30000);
    Run follow(const QString& path, std::atomic<bool>& keepGoing, const QStringList& fresh, int ttlSeconds, int waitMs,
        int silenceMs, int requestMs);
    void verifyHeadersSent();

    std::unique_ptr<PlaylistServer> server;
};

void TestHlsFollower::init()
{
    server = std::make_unique<PlaylistServer>();
}

void TestHlsFollower::cleanup()
{
    server.reset();
}

Run TestHlsFollower::follow(const QString& path, std::atomic<bool>& keepGoing, int silenceMs, int requestMs, int waitMs)
{
    return follow(path, keepGoing, {}, 0, waitMs, silenceMs, requestMs);
}

Run TestHlsFollower::follow(
    const QString& path, std::atomic<bool>& keepGoing, const QStringList& fresh, int ttlSeconds, int waitMs)
{
    return follow(path, keepGoing, fresh, ttlSeconds, waitMs, 10000, 5000);
}

Run TestHlsFollower::follow(const QString& path, std::atomic<bool>& keepGoing, const QStringList& fresh, int ttlSeconds,
    int waitMs, int silenceMs, int requestMs)
{
    Run run;
    const QUrl url = server->url(path);
    QList<QList<QUrl>> freshAddresses;
    for (const QString& address : fresh)
        freshAddresses << QList<QUrl> {server->url(address)};
    OutputCapture capture;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QElapsedTimer clock;
        clock.start();
        HlsFollower follower(url, kHeaders, keepGoing);
        follower.setSilenceBound(silenceMs);
        follower.setRequestTimeout(requestMs);
        if (!fresh.isEmpty() || ttlSeconds > 0)
            follower.setRenewal(
                [&] { return freshAddresses.isEmpty() ? QList<QUrl>() : freshAddresses.takeFirst(); }, ttlSeconds);
        run.opened = follower.open();
        run.status = follower.status();
        if (!run.opened) {
            run.error = follower.errorString();
            run.endedAtMs = clock.elapsed();
            return;
        }
        QByteArray piece;
        for (;;) {
            const PieceSource::Read read = follower.readPiece(piece);
            if (read != PieceSource::Read::Piece) {
                run.end = read;
                run.error = follower.errorString();
                break;
            }
            run.bytes += piece;
            run.largestPiece = std::max(run.largestPiece, int(piece.size()));
            if (!keepGoing.load())
                break;
        }
        run.endedAtMs = clock.elapsed();
    }));
    worker->start();
    if (!QTest::qWaitFor([&] { return worker->isFinished(); }, waitMs)) {
        keepGoing = false;
        worker->wait();
        run.error = QStringLiteral("the follower did not finish within %1 ms").arg(waitMs);
        run.end.reset();
    }
    run.output = capture.take();
    return run;
}

// Every request the server saw carried the headers the follower was given.
void TestHlsFollower::verifyHeadersSent()
{
    QVERIFY(!server->heads.isEmpty());
    for (const QByteArray& head : qAsConst(server->heads)) {
        QVERIFY2(head.contains("Referer: https://live.example.invalid/1\r\n"), head.constData());
        QVERIFY2(head.contains("User-Agent: vistomar-test\r\n"), head.constData());
    }
}

void TestHlsFollower::followsTheWindow_data()
{
    QTest::addColumn<int>("loadsPerSegment");
    QTest::addColumn<int>("silenceMs");
    // A window of four segments that moves on by one every so many loads: the loads in
    // between bring the same playlist again. Each new segment is a sign of life: the whole
    // run takes longer than the silence bound, which only a playlist that stands still
    // runs into.
    QTest::newRow("a new segment each load") << 1 << 1000;
    QTest::newRow("a new segment every other load") << 2 << 1500;
    QTest::newRow("a new segment every third load") << 3 << 2000;
}

void TestHlsFollower::followsTheWindow()
{
    QFETCH(int, loadsPerSegment);
    QFETCH(int, silenceMs);
    const qint64 last = 9;
    server->setHandler([&](const QString& path, int count) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8")) {
            const qint64 first = std::min<qint64>((count - 1) / loadsPerSegment, last - 3);
            return {200, window(first, first + 3, first + 3 == last)};
        }
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, silenceMs);

    QVERIFY2(run.opened, qPrintable(run.error));
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error));
    QVERIFY2(run.endedAtMs > silenceMs, qPrintable(QString::number(run.endedAtMs)));
    // The first playlist held 0..3: the follower starts with its last three.
    QCOMPARE(run.bytes, segments(range(1, last)));
    QVERIFY(run.largestPiece <= PieceSource::kPieceSize);
    for (qint64 n = 0; n <= last; ++n)
        QCOMPARE(server->count(QStringLiteral("/s%1.ts").arg(n)), n == 0 ? 0 : 1);
    QVERIFY2(!run.output.contains("left the playlist"), run.output.constData());
    verifyHeadersSent();
}

void TestHlsFollower::endedPlaylistEndsAfterItsLastSegment()
{
    server->setHandler([](const QString& path, int) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8"))
            return {200, window(20, 25, true)};
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing);
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error));
    QCOMPARE(run.bytes, segments(range(23, 25)));
    // An ended playlist is not asked for again.
    QCOMPARE(server->count(QStringLiteral("/live.m3u8")), 1);
}

void TestHlsFollower::gapsAreReportedAndReadingGoesOn()
{
    // The window jumps ahead twice, each time only once the follower has fetched all it
    // could of the window before, so that what it misses does not depend on its speed.
    server->setHandler([this](const QString& path, int) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8")) {
            if (server->count(QStringLiteral("/s3.ts")) == 0)
                return {200, window(0, 3)};
            if (server->count(QStringLiteral("/s11.ts")) == 0)
                return {200, window(10, 11)};
            return {200, window(20, 22, true)};
        }
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing);
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error));
    QCOMPARE(run.bytes, segments(QList<qint64> {1, 2, 3, 10, 11, 20, 21, 22}));
    const QList<QByteArray> gaps = [&] {
        QList<QByteArray> lines;
        for (const QByteArray& line : run.output.split('\n'))
            if (line.contains("left the playlist"))
                lines << line;
        return lines;
    }();
    QCOMPARE(gaps.size(), 2);
    QVERIFY2(gaps.at(0).contains("6 segments (4 to 9)"), gaps.at(0).constData());
    QVERIFY2(gaps.at(1).contains("8 segments (12 to 19)"), gaps.at(1).constData());
}

void TestHlsFollower::stillPlaylistFailsAfterTheSilenceBound_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<bool>("playlistGoesAway");
    QTest::addColumn<int>("failsAfterMs"); // at the earliest
    QTest::newRow("the bound") << QByteArray("0.3") << 1500 << false << 1500;
    // Servers may keep a playlist unchanged for up to one and a half target durations.
    QTest::newRow("three target durations at least") << QByteArray("1") << 1000 << false << 3000;
    QTest::newRow("the playlist goes away") << QByteArray("0.3") << 1500 << true << 1500;
}

void TestHlsFollower::stillPlaylistFailsAfterTheSilenceBound()
{
    QFETCH(QByteArray, target);
    QFETCH(int, silenceMs);
    QFETCH(bool, playlistGoesAway);
    QFETCH(int, failsAfterMs);
    server->setHandler([&](const QString& path, int count) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8")) {
            if (playlistGoesAway && count > 1)
                return {404, "gone"};
            return {200, window(0, 3, false, target.constData())};
        }
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, silenceMs);
    QVERIFY2(run.end == PieceSource::Read::Failed, qPrintable(run.error));
    QVERIFY2(run.error.contains(QStringLiteral("stopped changing")), qPrintable(run.error));
    if (playlistGoesAway)
        QVERIFY2(run.error.contains(QStringLiteral("404")), qPrintable(run.error));
    QCOMPARE(run.bytes, segments(range(1, 3)));
    QVERIFY2(run.endedAtMs >= failsAfterMs, qPrintable(QString::number(run.endedAtMs)));
    // It kept asking meanwhile.
    QVERIFY(server->count(QStringLiteral("/live.m3u8")) >= 3);
}

void TestHlsFollower::failingSegmentsEndTheStreamAfterTheSilenceBound_data()
{
    QTest::addColumn<PlaylistServer::Answer>("failure"); // of every segment after the first window
    QTest::newRow("segments are refused") << PlaylistServer::Answer {403, "forbidden"};
    QTest::newRow("segments are missing") << PlaylistServer::Answer {404, "not found"};
    QTest::newRow("segments never answer") << PlaylistServer::Answer {200, {}, {}, true};
}

void TestHlsFollower::failingSegmentsEndTheStreamAfterTheSilenceBound()
{
    QFETCH(PlaylistServer::Answer, failure);
    const int silenceMs = 2000;
    // The playlist moves on at every load, far past the test, while no segment after the
    // first window can be had: the stream brings no byte though its playlist changes.
    server->setHandler([&](const QString& path, int count) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8"))
            return {200, window(count - 1, count + 2)};
        const qint64 n = segmentNumber(path);
        if (n < 0)
            return {404};
        return n <= 3 ? PlaylistServer::Answer {200, segment(n)} : failure;
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, silenceMs, 5000, 60000);
    QVERIFY2(run.end == PieceSource::Read::Failed, qPrintable(run.error));
    QCOMPARE(run.bytes, segments(range(1, 3)));
    QVERIFY2(
        run.error.contains(QStringLiteral("no segment could be had for %1 ms").arg(silenceMs)), qPrintable(run.error));
    // Not before the bound, and not long after it: a request that hangs is cut at the bound.
    QVERIFY2(run.endedAtMs >= silenceMs, qPrintable(QString::number(run.endedAtMs)));
    QVERIFY2(run.endedAtMs < silenceMs + 2500, qPrintable(QString::number(run.endedAtMs)));
    QVERIFY(server->count(QStringLiteral("/live.m3u8")) >= 2);
}

void TestHlsFollower::expiredAddressIsRenewedWithoutAGap_data()
{
    QTest::addColumn<int>("expiresIn"); // seconds from the start to its expires= time; 0: none
    QTest::addColumn<int>("ttlSeconds");
    QTest::addColumn<bool>("refusalSeen"); // whether the old address is refused before the renewal
    QTest::newRow("the playlist is refused") << 0 << 0 << true;
    QTest::newRow("an address whose expires= time comes is renewed before it") << 4 << 0 << false;
    QTest::newRow("an address whose stream_ttl runs out is renewed before it") << 0 << 3 << false;
}

void TestHlsFollower::expiredAddressIsRenewedWithoutAGap()
{
    QFETCH(int, expiresIn);
    QFETCH(int, ttlSeconds);
    QFETCH(bool, refusalSeen);
    const QString first = expiresIn > 0
        ? QStringLiteral("/a/live.m3u8?expires=%1&qn=10000").arg(QDateTime::currentSecsSinceEpoch() + expiresIn)
        : QStringLiteral("/a/live.m3u8?qn=10000");
    // fMP4 as today's service sends it, under /a/ and under /b/: the same live window (one
    // new 0.3-s segment every 300 ms of the test), with the same init section. Everything
    // under /a/ is refused from 1.5 s on in the first row, from 5 s on in the others.
    QElapsedTimer clock;
    clock.start();
    const qint64 refusedFromMs = refusalSeen ? 1500 : 5000;
    int refusals = 0;
    const auto playlist = [&] {
        const qint64 last = 3 + clock.elapsed() / 300;
        QByteArray text = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:0.3\n#EXT-X-MEDIA-SEQUENCE:"
            + QByteArray::number(last - 3) + "\n#EXT-X-MAP:URI=\"init.m4s\"\n";
        for (qint64 n = last - 3; n <= last; ++n)
            text += "#EXTINF:0.30,token|" + QByteArray::number(n) + "\ns" + QByteArray::number(n) + ".ts\n";
        if (clock.elapsed() > 8000)
            text += "#EXT-X-ENDLIST\n";
        return text;
    };
    server->setHandler([&](const QString& path, int) -> PlaylistServer::Answer {
        const bool old = path.startsWith(QLatin1String("/a/"));
        if (old && clock.elapsed() >= refusedFromMs) {
            ++refusals;
            return {403, "expired"};
        }
        const QString name = path.mid(2);
        if (name == QLatin1String("/live.m3u8"))
            return {200, playlist()};
        if (name == QLatin1String("/init.m4s"))
            return {200, "the init section"};
        const qint64 n = segmentNumber(name);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(first, keepGoing, {QStringLiteral("/b/live.m3u8")}, ttlSeconds);
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error + QString::fromUtf8(run.output)));
    // One stream: the init section once, then every segment in turn, across the change.
    QVERIFY(run.bytes.startsWith("the init section"));
    const QByteArray media = run.bytes.mid(int(qstrlen("the init section")));
    QVERIFY(!media.contains("the init section"));
    const qint64 firstSegment = media.mid(2, media.indexOf('|') - 2).toLongLong();
    qint64 next = firstSegment;
    for (int at = 0; at < media.size(); ++next) {
        const QByteArray expected = segment(next);
        QCOMPARE(media.mid(at, expected.size()), expected);
        at += expected.size();
    }
    // The run lasts about 8 s of 0.3-s segments, across the change of address.
    QVERIFY2(next - firstSegment > 15, qPrintable(QString::number(next - firstSegment)));
    QVERIFY(server->count(QStringLiteral("/b/live.m3u8")) >= 1);
    QCOMPARE(refusals > 0, refusalSeen);
    QVERIFY2(!run.output.contains("passed over") && !run.output.contains("left the playlist"), run.output.constData());
}

void TestHlsFollower::hugeOrEndlessPlaylistIsRefused_data()
{
    QTest::addColumn<PlaylistServer::Answer>("answer");
    const QByteArray big = window(0, 3) + "#" + QByteArray(service::kMaxPlaylistBytes, 'x') + "\n";
    QTest::newRow("over the cap") << PlaylistServer::Answer {200, big};
    QTest::newRow("announced over the cap") << PlaylistServer::Answer {200, "#EXTM3U\n", {}, false, false, 1 << 30};
    QTest::newRow("endless") << PlaylistServer::Answer {200, {}, {}, false, true};
}

void TestHlsFollower::hugeOrEndlessPlaylistIsRefused()
{
    QFETCH(PlaylistServer::Answer, answer);
    server->setHandler([&](const QString&, int) { return answer; });
    std::atomic<bool> keepGoing {true};
    // The request's bound is far beyond the test: only the size cap ends these.
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, 10000, 60000);
    QVERIFY(!run.opened);
    QCOMPARE(run.status, 200);
    QVERIFY2(run.error.contains(QStringLiteral("larger than %1 bytes").arg(service::kMaxPlaylistBytes)),
        qPrintable(run.error));
    QTRY_COMPARE(server->endlessOpen, 0);
}

void TestHlsFollower::failingSegmentIsTriedAgainThenPassedOver_data()
{
    QTest::addColumn<QList<PlaylistServer::Answer>>("answers"); // for s2.ts, in turn
    QTest::addColumn<bool>("passedOver");
    QTest::addColumn<QString>("reason");
    const PlaylistServer::Answer good {200, segment(2)};
    const PlaylistServer::Answer broken {500, "broken"};
    QTest::newRow("fails once") << QList<PlaylistServer::Answer> {broken, good} << false << QString();
    QTest::newRow("fails twice") << QList<PlaylistServer::Answer> {broken, broken, good} << true
                                 << QStringLiteral("HTTP status 500");
    QTest::newRow("cut short twice") << QList<PlaylistServer::Answer> {{200, "abc", {}, false, false, 5000},
        {200, "abc", {}, false, false, 5000}, good}
                                     << true << QStringLiteral("no answer within");
    const qint64 over = HlsFollower::kMaxSegmentBytes + 1;
    QTest::newRow("larger than a segment may be")
        << QList<PlaylistServer::Answer> {{200, "x", {}, false, false, over}, {200, "x", {}, false, false, over}, good}
        << true << QStringLiteral("larger than %1").arg(HlsFollower::kMaxSegmentBytes);
}

void TestHlsFollower::failingSegmentIsTriedAgainThenPassedOver()
{
    QFETCH(QList<PlaylistServer::Answer>, answers);
    QFETCH(bool, passedOver);
    QFETCH(QString, reason);
    server->setHandler([&](const QString& path, int count) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8"))
            return {200, window(0, std::min(3 + count, 6), count >= 3)};
        if (path == QLatin1String("/s2.ts"))
            return answers.value(count - 1, PlaylistServer::Answer {404});
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    // A short request bound, for the answers that stop halfway.
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, 10000, 800);
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error));
    QCOMPARE(server->count(QStringLiteral("/s2.ts")), 2);
    // The first playlist held 0..4: the follower starts at 2.
    QList<qint64> expected = range(2, 6);
    if (passedOver)
        expected.removeOne(2);
    QCOMPARE(run.bytes, segments(expected));
    const bool reported = run.output.contains("segment 2 passed over after two tries");
    QCOMPARE(reported, passedOver);
    if (passedOver)
        QVERIFY2(run.output.contains(reason.toUtf8()), run.output.constData());
}

void TestHlsFollower::initSectionFirstAndWhenItChanges()
{
    // fMP4: 1..3 under one init section, then a new one from 5 on.
    const auto playlist = [](int count) {
        QByteArray text = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:0.3\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXT-X-MAP:URI=\"init-a.mp4\"\n";
        for (int n = 0; n <= 4; ++n)
            text += "#EXTINF:0.3,\ns" + QByteArray::number(n) + ".ts\n";
        if (count > 1)
            text += "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"init-b.mp4\"\n#EXTINF:0.3,\ns5.ts\n#EXTINF:0.3,\ns6.ts\n"
                    "#EXT-X-ENDLIST\n";
        return text;
    };
    server->setHandler([&](const QString& path, int count) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8"))
            return {200, playlist(count)};
        if (path == QLatin1String("/init-a.mp4"))
            return {200, "init section A"};
        if (path == QLatin1String("/init-b.mp4"))
            return {200, "init section B"};
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n, "m4s")} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing);
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error));
    QCOMPARE(run.bytes,
        "init section A" + segment(2, "m4s") + segment(3, "m4s") + segment(4, "m4s") + "init section B"
            + segment(5, "m4s") + segment(6, "m4s"));
    QCOMPARE(server->count(QStringLiteral("/init-a.mp4")), 1);
    QCOMPARE(server->count(QStringLiteral("/init-b.mp4")), 1);
}

void TestHlsFollower::masterPlaylistBehindARedirect()
{
    // The address given redirects to a master playlist; its variant's address and the
    // segments' are relative, to where each playlist really came from.
    server->setHandler([this](const QString& path, int) -> PlaylistServer::Answer {
        if (path == QLatin1String("/room/1"))
            return {302, {}, server->url(QStringLiteral("/edge/master.m3u8")).toEncoded()};
        if (path == QLatin1String("/edge/master.m3u8"))
            return {200,
                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5000000\nhd/live.m3u8\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=1000000\nsd/live.m3u8\n"};
        if (path == QLatin1String("/edge/hd/live.m3u8"))
            return {200, window(0, 2, true).replace("\ns", "\nseg/s")};
        if (path.startsWith(QLatin1String("/edge/hd/seg/")))
            return {200, segment(segmentNumber(path.mid(int(strlen("/edge/hd/seg")))))};
        return {404};
    });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/room/1"), keepGoing);
    QVERIFY2(run.opened, qPrintable(run.error));
    QVERIFY2(run.end == PieceSource::Read::End, qPrintable(run.error));
    QCOMPARE(run.bytes, segments(range(0, 2)));
    QCOMPARE(server->paths,
        QStringList({"/room/1", "/edge/master.m3u8", "/edge/hd/live.m3u8", "/edge/hd/seg/s0.ts", "/edge/hd/seg/s1.ts",
            "/edge/hd/seg/s2.ts"}));
    verifyHeadersSent();
}

void TestHlsFollower::openFailures_data()
{
    QTest::addColumn<PlaylistServer::Answer>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << PlaylistServer::Answer {403, "no"} << 403 << QStringLiteral("HTTP status 403");
    QTest::newRow("not found") << PlaylistServer::Answer {404} << 404 << QStringLiteral("HTTP status 404");
    QTest::newRow("not a playlist") << PlaylistServer::Answer {200, "<html>"} << 200 << QStringLiteral("#EXTM3U");
    QTest::newRow("master of masters") << PlaylistServer::Answer {200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nx\n"}
                                       << 200 << QStringLiteral("another master");
    QTest::newRow("no answer") << PlaylistServer::Answer {200, {}, {}, true} << 0 << QStringLiteral("within 1000 ms");
}

void TestHlsFollower::openFailures()
{
    QFETCH(PlaylistServer::Answer, answer);
    QFETCH(int, status);
    QFETCH(QString, reason);
    server->setHandler([&](const QString&, int) { return answer; });
    std::atomic<bool> keepGoing {true};
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, 10000, 1000);
    QVERIFY(!run.opened);
    QCOMPARE(run.status, status);
    QVERIFY2(run.error.contains(reason), qPrintable(run.error));
}

void TestHlsFollower::stopFlagIsHonoured_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("waiting for the next load") << QStringLiteral("between loads");
    QTest::newRow("in a segment's download") << QStringLiteral("segment");
    QTest::newRow("in the first load") << QStringLiteral("open");
}

void TestHlsFollower::stopFlagIsHonoured()
{
    QFETCH(QString, where);
    // Ten-second segments, and answers that never come: left alone, the follower would
    // wait far longer than the stop may take.
    server->setHandler([&](const QString& path, int) -> PlaylistServer::Answer {
        if (path == QLatin1String("/live.m3u8")) {
            if (where == QLatin1String("open"))
                return {200, {}, {}, true};
            return {200, window(0, 3, false, "10")};
        }
        if (where == QLatin1String("segment") && path == QLatin1String("/s2.ts"))
            return {200, {}, {}, true};
        const qint64 n = segmentNumber(path);
        return n >= 0 ? PlaylistServer::Answer {200, segment(n)} : PlaylistServer::Answer {404};
    });
    std::atomic<bool> keepGoing {true};
    QElapsedTimer sinceStop;
    // Cleared once the follower is where the row says it is.
    QTimer stopper;
    connect(&stopper, &QTimer::timeout, this, [&] {
        const bool there = where == QLatin1String("segment") ? server->count(QStringLiteral("/s2.ts")) > 0
            : where == QLatin1String("open")                 ? server->count(QStringLiteral("/live.m3u8")) > 0
                                                             : server->count(QStringLiteral("/s3.ts")) > 0;
        if (there && keepGoing) {
            QTimer::singleShot(300, this, [&] {
                keepGoing = false;
                sinceStop.start();
            });
            stopper.stop();
        }
    });
    stopper.start(10);
    const Run run = follow(QStringLiteral("/live.m3u8"), keepGoing, 60000, 60000, 30000);
    const qint64 tookMs = sinceStop.isValid() ? sinceStop.elapsed() : -1;
    QVERIFY2(tookMs >= 0, "the stop flag was never cleared");
    QVERIFY2(tookMs < 5000, qPrintable(QString::number(tookMs)));
    QVERIFY(!run.end.has_value()); // neither an end nor a failure: stopped
    if (where == QLatin1String("open")) {
        QVERIFY(!run.opened);
        QCOMPARE(run.error, QStringLiteral("stopped"));
    } else {
        QVERIFY(run.opened);
    }
}

QTEST_GUILESS_MAIN(TestHlsFollower)
#include "test_hls_follower.moc"
