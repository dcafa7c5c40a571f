#include "LiveRoomFixture.h"

#include "player/RoomSession.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "player/VlcPlayback.h"
#include "service/Endpoints.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <atomic>

using player::Playback;
using player::VlcPlayback;

namespace {

int stateOf(const VlcPlayback& p)
{
    return int(p.state());
}

// Share of pixels in the image that are neither black nor near-black: the test pattern
// is colourful, an unbound or idle video window is black.
double colouredShare(const QImage& image)
{
    if (image.isNull())
        return 0;
    int coloured = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            coloured += qGray(image.pixel(x, y)) > 40;
    return double(coloured) / ((image.height() / 4 + 1) * (image.width() / 4 + 1));
}

} // namespace

class TestVlcPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Nothing here may leave the machine: the tile's danmaku client and room page
        // lookup go to closed local ports.
        service::Endpoints endpoints;
        endpoints.liveApi = QStringLiteral("http://127.0.0.1:1");
        endpoints.roomPage = QStringLiteral("http://127.0.0.1:1");
        endpoints.danmaku = QStringLiteral("ws://127.0.0.1:1/sub");
        service::Endpoints::setCurrent(endpoints);
        QVERIFY(dir.isValid());
        stream = dir.filePath(QStringLiteral("stream.flv"));
        QVERIFY(makeStream(stream, 4));
        longStream = dir.filePath(QStringLiteral("long.flv"));
        QVERIFY(makeStream(longStream, 30));
        QFile file(stream);
        QVERIFY(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
        QVERIFY(whole.size() > 100000);
    }

    void playsCacheFileIntoWindow()
    {
        QWidget window;
        window.setAttribute(Qt::WA_NativeWindow);
        window.resize(320, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        VlcPlayback playback;
        QVERIFY(playback.isValid());
        playback.bindWindow(window.winId());
        // Hardware decoding is asked for as on Windows; elsewhere libVLC falls back to
        // decoding in software and still plays.
        playback.openCache(stream, true, [] { return false; });
        playback.play();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Playing), 15000);
        QVERIFY(playback.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(
            colouredShare(QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage()) > 0.5, 10000);
        // The download is over: the file plays to its end, and the player says so.
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Ended), 20000);
    }

    // The containers a room's stream comes in: FLV from the classic stream hosts, MPEG-TS
    // and fragmented MP4 from the HLS ones, whose segments the fetcher appends one after
    // another into the same kind of growing file. libVLC tells them apart by their first
    // bytes, whatever the file is called; fragmented MP4 plays a fragment once it is whole.
    void growingFileWaitsForTheDownload_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<bool>("fromSegments");
        QTest::newRow("flv") << QStringLiteral("flv") << false;
        QTest::newRow("ts") << QStringLiteral("ts") << false;
        QTest::newRow("mp4") << QStringLiteral("mp4") << false;
        // What a playlist follower writes: the segments one after another from the live
        // edge on, so the first timestamps are not zero; fMP4 with its init section first.
        QTest::newRow("ts segments") << QStringLiteral("ts") << true;
        QTest::newRow("mp4 segments") << QStringLiteral("mp4") << true;
    }

    // The fetcher appends the stream at its real pace; when it falls silent for a while the
    // player must wait, not end, and end only once the download has stopped.
    void growingFileWaitsForTheDownload()
    {
        QFETCH(QString, container);
        QFETCH(bool, fromSegments);
        QByteArray stream;
        if (fromSegments) {
            QVERIFY(makeSegments(dir.filePath(QStringLiteral("segments-") + container), 7, container, 3, stream));
        } else {
            const QString source = dir.filePath(QStringLiteral("source.") + container);
            QVERIFY(makeStream(source, 4, container));
            QFile sourceFile(source);
            QVERIFY(sourceFile.open(QIODevice::ReadOnly));
            stream = sourceFile.readAll();
        }
        QVERIFY(stream.size() > 50000);

        const QString growing = dir.filePath(QStringLiteral("growing.") + container);
        QFile file(growing);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        const int bytesPerTick = stream.size() / 40; // the 4 s file in 100 ms steps
        int written = stream.size() / 8;
        file.write(stream.left(written));
        QTimer feeder;
        const int stallAt = stream.size() * 3 / 4;
        connect(&feeder, &QTimer::timeout, this, [&] {
            const int n = std::min(bytesPerTick, stallAt - written);
            if (n > 0) {
                file.write(stream.mid(written, n));
                written += n;
            }
        });
        feeder.start(100);

        std::atomic<bool> downloading {true};
        QWidget window;
        window.setAttribute(Qt::WA_NativeWindow);
        window.resize(320, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VlcPlayback playback;
        playback.bindWindow(window.winId());
        playback.openCache(growing, false, [&downloading] { return downloading.load(); });
        playback.play();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Playing), 15000);
        const auto picture
            = [&window] { return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage(); };
        QTRY_VERIFY_WITH_TIMEOUT(colouredShare(picture()) > 0.5, 10000);
        // The pattern moves: a picture that changes is the stream playing on as it grows,
        // not its first frame left standing.
        const QImage first = picture();
        QTRY_VERIFY_WITH_TIMEOUT(picture() != first, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(written, stallAt, 15000);

        // The download falls silent. Everything written is long played out by now;
        // opened by path the player would have ended.
        QTest::qWait(4000);
        QCOMPARE(stateOf(playback), int(Playback::State::Playing));

        feeder.stop();
        file.write(stream.mid(written));
        file.close();
        downloading = false;
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Ended), 20000);
    }

    // Stopping while the reader waits at the end of the file must come back: libVLC joins
    // its input thread, which sits in our read.
    void stopWhileWaitingReturns()
    {
        const QString growing = dir.filePath(QStringLiteral("stalled.flv"));
        QFile file(growing);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(whole.size() * 3 / 4));
        file.close();
        QWidget window;
        window.resize(320, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VlcPlayback playback;
        playback.bindWindow(window.winId());
        playback.openCache(growing, false, [] { return true; });
        playback.play();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Playing), 15000);
        QTest::qWait(2000);
        playback.stop();
        QCOMPARE(stateOf(playback), int(Playback::State::Stopped));
        // And the same media plays again after the stop.
        playback.play();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Playing), 15000);
    }

    void pauseAndResume()
    {
        QWidget window;
        window.resize(320, 180);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        VlcPlayback playback;
        playback.bindWindow(window.winId());
        playback.openCache(longStream, false, [] { return false; });
        playback.play();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Playing), 15000);
        playback.pause();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Paused), 10000);
        QVERIFY(!playback.isPlaying());
        playback.play();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(playback), int(Playback::State::Playing), 10000);
    }

    // The whole tile with its own libVLC: the download brings the live stream into the cache
    // file, the picture shows in the tile's video surface, and the play button pauses and
    // resumes it.
    void tilePlaysIntoItsSurface()
    {
        LiveRoomFixture live;
        QVERIFY(live.cache.isValid());
        const service::Endpoints closed = service::Endpoints::current();
        live.install();
        QVERIFY(live.reset());
        // The tile's own libVLC player, kept in sight to ask it how it plays.
        VlcPlayback* playback = nullptr;
        player::RoomSession::setPlaybackFactory([&playback] {
            auto made = std::make_unique<VlcPlayback>();
            playback = made.get();
            return made;
        });
        const auto restore = qScopeGuard([closed] {
            player::RoomSession::setPlaybackFactory({});
            service::Endpoints::setCurrent(closed);
        });
        QFile file(longStream);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole stream at once, and the download stays open behind it.
        live.server.setAnswer(LiveRoomFixture::kStreamPath, {200, file.readAll(), false, 0, true});

        player::VideoWidget tile(0, 30, live.cache.path());
        tile.resize(480, 270);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        QVERIFY(playback);
        QVERIFY(playback->isValid());
        // The answer falls silent once the whole stream is sent: the download watchdog would
        // take that for a stalled stream and reload the tile, which plays the new cache file
        // whatever the play button said. On a slow machine that can fall between the clicks.
        tile.session().setWatchdogIntervalForTest(120000);
        QVERIFY(live.startStream(tile.session()));
        QTRY_COMPARE_WITH_TIMEOUT(tile.session().state(), player::RoomSession::State::Playing, 15000);
        QCOMPARE(tile.session().cacheName(), live.cacheFile(0));
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*playback), int(Playback::State::Playing), 15000);
        auto* surface = tile.findChild<player::VideoFrame*>(QStringLiteral("videoFrame"));
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(
            colouredShare(QGuiApplication::primaryScreen()->grabWindow(surface->winId()).toImage()) > 0.5, 10000);
        auto* play = tile.findChild<QPushButton*>(QStringLiteral("play"));
        QVERIFY(play);
        play->click();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*playback), int(Playback::State::Paused), 10000);
        QVERIFY(tile.session().isPaused());
        play->click();
        QTRY_COMPARE_WITH_TIMEOUT(stateOf(*playback), int(Playback::State::Playing), 10000);
        QVERIFY(!tile.session().isPaused());
        tile.session().mediaStop();
        QCOMPARE(stateOf(*playback), int(Playback::State::Stopped));
    }

private:
    // A stream of the given length in seconds: moving test pattern and a tone, H.264 and AAC,
    // a key frame every second, as the live service sends them. The container is "flv",
    // "ts" (MPEG-TS) or "mp4" (fragmented MP4 as HLS serves it: an init section with an
    // empty movie, then a fragment from each key frame on).
    static bool makeStream(const QString& path, int seconds, const QString& container = QStringLiteral("flv"))
    {
        QStringList arguments = encoding(seconds);
        if (container == QLatin1String("ts"))
            arguments += QStringList {"-f", "mpegts"};
        else if (container == QLatin1String("mp4"))
            arguments += QStringList {"-movflags", "frag_keyframe+empty_moov+default_base_moof", "-f", "mp4"};
        else
            arguments += QStringList {"-f", "flv"};
        return runFfmpeg(arguments << path);
    }

    // The same stream cut into one-second HLS segments ("ts" or "mp4", fMP4 with an init
    // section) in folder, and into stream the segments from firstSegment on, one after
    // another, the init section first: what a follower of the live playlist appends.
    static bool makeSegments(
        const QString& folder, int seconds, const QString& container, int firstSegment, QByteArray& stream)
    {
        if (!QDir().mkpath(folder))
            return false;
        const bool mp4 = container == QLatin1String("mp4");
        const QString segment = folder + (mp4 ? QStringLiteral("/seg%1.m4s") : QStringLiteral("/seg%1.ts"));
        QStringList arguments = encoding(seconds);
        arguments += QStringList {"-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
            segment.arg(QStringLiteral("%d"))};
        if (mp4)
            arguments += QStringList {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"};
        if (!runFfmpeg(arguments << folder + QStringLiteral("/live.m3u8")))
            return false;
        QStringList parts;
        if (mp4)
            parts << folder + QStringLiteral("/init.mp4");
        for (int i = firstSegment; QFile::exists(segment.arg(i)); ++i)
            parts << segment.arg(i);
        stream.clear();
        for (const QString& part : parts) {
            QFile file(part);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            stream += file.readAll();
        }
        return parts.size() >= 3;
    }

    static QStringList encoding(int seconds)
    {
        return {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25", "-f",
            "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", QString::number(seconds), "-c:v", "libx264",
            "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    }

    static bool runFfmpeg(const QStringList& arguments)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    }

    QTemporaryDir dir;
    QString stream;
    QString longStream;
    QByteArray whole;
};

QTEST_MAIN(TestVlcPlayback)
#include "test_vlc_playback.moc"
