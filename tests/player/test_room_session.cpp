// The room side of a tile, without a window: what it asks the live service, what it has the
// player do, what it tells through its state and signals, its watchdogs and its waits.
#include "LiveRoomFixture.h"

#include "danmaku/RoomFeeds.h"
#include "player/AutoQuality.h"
#include "player/RoomSession.h"
#include "service/Quality.h"
#include "service/ServiceSession.h"
#include "service/WaitQueue.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using player::Playback;
using player::RoomSession;
using PlayerState = Playback::State;
using SessionState = RoomSession::State;

Q_DECLARE_METATYPE(PlayerState)

namespace {

// A watchdog interval no test outlasts: the test itself decides when the session looks.
constexpr int kQuietWatchdogMs = 600000;

const QString kEmptyTitle = QStringLiteral("未定义的直播间");
const QString kEmptyName = QStringLiteral("未定义");

const QByteArray kLockedAnswer = "{\"code\":19002003,\"message\":\"房间已加密\",\"data\":null}";
const QByteArray kMissingAnswer = "{\"code\":1,\"message\":\"x\",\"data\":{}}";

bool queueIdle()
{
    return QTest::qWaitFor([] { return service::WaitQueue::gui().idle(); }, 10000);
}

} // namespace

class TestRoomSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(live.cache.isValid());
        live.install();
    }

    void init() { QVERIFY(live.reset()); }

    void freshSession()
    {
        auto session = makeSession(3, 40);
        QCOMPARE(session->id(), 3);
        QVERIFY(session->roomId().isNone());
        QVERIFY(!session->hasRoom());
        QCOMPARE(session->title(), kEmptyTitle);
        QCOMPARE(session->uname(), kEmptyName);
        QCOMPARE(session->shownTitle(), kEmptyTitle);
        QCOMPARE(session->shownName(), kEmptyName);
        QCOMPARE(session->liveStatus(), 0);
        QCOMPARE(session->quality(), service::kDefaultQuality);
        QCOMPARE(session->audioChannel(), 0);
        QCOMPARE(session->volume(), 40);
        QCOMPARE(session->volumeAmplify(), 1.0);
        QVERIFY(session->hardwareDecode());
        QVERIFY(!session->isPaused());
        QVERIFY(!session->isMuted());
        QCOMPARE(session->state(), SessionState::Empty);
        QVERIFY(session->cacheName().isEmpty());
        // Nothing is asked of the service or the player before the session is given work.
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 0);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
        QVERIFY(live.record->calls.isEmpty());
    }

    // What a reload does with the answer about the room; a locked or missing room, and a
    // failed request, keep the live status learnt before.
    void reload_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("before"); // the live status learnt before; -1: nothing learnt
        QTest::addColumn<bool>("fetches");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");

        const QByteArray liveRoom = LiveRoomFixture::roomAnswer(1, "唱歌", "主播");
        QTest::newRow("live") << 200 << liveRoom << -1 << true << "唱歌"
                              << "主播";
        QTest::newRow("live after offline") << 200 << liveRoom << 0 << true << "唱歌"
                                            << "主播";
        QTest::newRow("locked room after a live one") << 200 << kLockedAnswer << 1 << true << "房间已加密"
                                                      << "房号: 21000";
        QTest::newRow("locked room after an offline one") << 200 << kLockedAnswer << 0 << false << "房间已加密"
                                                          << "房号: 21000";
        QTest::newRow("missing room after a live one")
            << 200 << QByteArray("{\"message\":\"\",\"data\":[]}") << 1 << true << "房间好像不见了-_-？" << kEmptyName;
        QTest::newRow("rotation") << 200 << LiveRoomFixture::roomAnswer(2, "t", "主播") << 1 << false << "t"
                                  << "（未开播）主播";
        QTest::newRow("offline") << 200 << LiveRoomFixture::roomAnswer(0, "t", "主播") << 1 << false << "t"
                                 << "（未开播）主播";
        QTest::newRow("offline, nothing learnt before")
            << 200 << LiveRoomFixture::roomAnswer(0, "t", "主播") << -1 << false << "t"
            << "（未开播）主播";
        QTest::newRow("failed request after offline") << 200 << QByteArray("oops") << 0 << false << "before"
                                                      << "（未开播）prev";
        QTest::newRow("failed request while live") << 200 << QByteArray("oops") << 1 << true << "before"
                                                   << "prev";
        QTest::newRow("server error while live") << 500 << liveRoom << 1 << true << "before"
                                                 << "prev";
    }

    void reload()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, before);
        QFETCH(bool, fetches);
        QFETCH(QString, title);
        QFETCH(QString, name);
        auto session = makeSession();
        RoomSession::StoredSettings settings;
        settings.quality = service::Quality::ofCode(400);
        session->takeStoredSettings(settings);
        if (before >= 0)
            QVERIFY(learn(*session, before, QStringLiteral("before"), QStringLiteral("prev")));
        else
            session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, {status, answer, false});
        live.server.log.clear();

        session->mediaReload();
        QVERIFY(queueIdle()); // the answer came and was taken

        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath, {"room_id=21000"}), 1);
        QCOMPARE(session->shownTitle(), title);
        QCOMPARE(session->shownName(), name);
        if (fetches) {
            QCOMPARE(session->state(), SessionState::Loading);
            // The play address is asked for the room at the session's quality.
            QTRY_COMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 1);
            QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"cid=21000", "qn=400"}), 1);
            QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 1);
        } else {
            QCOMPARE(session->state(), SessionState::NotLive);
            QTest::qWait(300);
            QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
        }
    }

    void reloadOfAnEmptyTile()
    {
        auto session = makeSession(5);
        QSignalSpy deleted(session.get(), &RoomSession::deleteMedia);
        QSignalSpy labels(session.get(), &RoomSession::labelsChanged);
        session->mediaReload();
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 5);
        QVERIFY(live.record->calls.contains(QStringLiteral("stop")));
        QCOMPARE(session->state(), SessionState::Empty);
        QCOMPARE(labels.count(), 1);
        QCOMPARE(session->shownTitle(), kEmptyTitle);
        QCOMPARE(session->shownName(), kEmptyName);
        QTest::qWait(200);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 0);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
    }

    void setTitle_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("uname");
        QTest::addColumn<int>("liveStatus");
        QTest::newRow("live") << 200 << LiveRoomFixture::roomAnswer(1, "唱歌", "主播") << 0 << "唱歌"
                              << "主播" << 1;
        QTest::newRow("offline") << 200 << LiveRoomFixture::roomAnswer(0, "t", "主播") << 1 << "t"
                                 << "（未开播）主播" << 0;
        QTest::newRow("rotation") << 200 << LiveRoomFixture::roomAnswer(2, "t", "主播") << 1 << "t"
                                  << "（未开播）主播" << 2;
        QTest::newRow("locked after live") << 200 << kLockedAnswer << 1 << "房间已加密"
                                           << "房号: 21000" << 1;
        QTest::newRow("locked after offline") << 200 << kLockedAnswer << 0 << "房间已加密"
                                              << "房号: 21000" << 0;
        QTest::newRow("data null") << 200 << QByteArray("{\"code\":1,\"message\":\"x\",\"data\":null}") << 1
                                   << "房间好像不见了-_-？" << kEmptyName << 1;
        QTest::newRow("data empty") << 200 << kMissingAnswer << 2 << "房间好像不见了-_-？" << kEmptyName << 2;
        // Failures keep what the session knew.
        QTest::newRow("server error") << 500 << LiveRoomFixture::roomAnswer(0, "x", "y") << 1 << "before"
                                      << "prev" << 1;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 1 << "before"
                                  << "prev" << 1;
        QTest::newRow("fields missing") << 200 << QByteArray("{\"data\":{\"room_info\":{}}}") << 1 << "before"
                                        << "prev" << 1;
    }

    void setTitle()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, before);
        QFETCH(QString, title);
        QFETCH(QString, uname);
        QFETCH(int, liveStatus);
        auto session = makeSession();
        // What the session knew before: "before" by "prev", at the live status before.
        QVERIFY(learn(*session, before, QStringLiteral("before"), QStringLiteral("prev")));
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, {status, body, false});
        live.server.log.clear();
        QSignalSpy labels(session.get(), &RoomSession::labelsChanged);

        session->setTitle();
        QVERIFY(queueIdle());

        QCOMPARE(live.server.log, QStringList {LiveRoomFixture::kRoomInfoPath + QStringLiteral("?room_id=21000")});
        QCOMPARE(session->title(), title);
        QCOMPARE(session->uname(), uname);
        QCOMPARE(session->liveStatus(), liveStatus);
        QCOMPARE(session->shownTitle(), title);
        QCOMPARE(session->shownName(), uname);
        const bool failed = title == QLatin1String("before");
        QCOMPARE(labels.count(), failed ? 0 : 1);
        // A title alone starts nothing.
        QCOMPARE(session->state(), SessionState::Held);
    }

    // Where today's service refuses getInfoByRoom, the tile shows what get_info and
    // Master/info tell; without the name, the room number stands in for it.
    void setTitleFromTheFallback_data()
    {
        QTest::addColumn<int>("masterStatus");
        QTest::addColumn<QByteArray>("master");
        QTest::addColumn<QString>("uname");
        QTest::newRow("named") << 200 << QByteArray(R"({"code":0,"data":{"info":{"uid":70001,"uname":"主播"}}})")
                               << "（未开播）主播";
        QTest::newRow("no name") << 500 << QByteArray("oops") << "（未开播）房号: 21000";
    }
    void setTitleFromTheFallback()
    {
        QFETCH(int, masterStatus);
        QFETCH(QByteArray, master);
        QFETCH(QString, uname);
        const service::Endpoints before = service::Endpoints::current();
        const auto restore = qScopeGuard([before] {
            service::Endpoints::setCurrent(before);
            service::ServiceSession::instance().reset();
        });
        service::Endpoints today = before;
        today.mainApi = live.server.base(); // the cookie and the keys: not found there, made or done without
        today.protocol = QStringLiteral("current");
        service::Endpoints::setCurrent(today);
        service::ServiceSession::instance().reset();
        auto session = makeSession();
        QVERIFY(learn(*session, 1, QStringLiteral("before"), QStringLiteral("prev")));
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, {200, QByteArray(R"({"code":-352,"data":{}})"), false});
        live.server.setAnswer(QStringLiteral("/room/v1/Room/get_info"),
            {200, QByteArray(R"({"code":0,"data":{"uid":70001,"room_id":21000,"title":"轮播中","live_status":2}})"),
                false});
        live.server.setAnswer(QStringLiteral("/live_user/v1/Master/info"), {masterStatus, master, false});
        live.server.log.clear();

        session->setTitle();
        QVERIFY(queueIdle());

        QStringList asked;
        for (const QString& line : live.server.log) {
            if (!line.startsWith(QLatin1String("/x/")))
                asked << line.section(QLatin1Char('&'), 0, 0);
        }
        QCOMPARE(asked,
            QStringList({LiveRoomFixture::kRoomInfoPath + QStringLiteral("?room_id=21000"),
                LiveRoomFixture::kRoomInfoPath + QStringLiteral("?room_id=21000"),
                QStringLiteral("/room/v1/Room/get_info?room_id=21000"),
                QStringLiteral("/live_user/v1/Master/info?uid=70001")}));
        QCOMPARE(session->title(), QStringLiteral("轮播中"));
        QCOMPARE(session->liveStatus(), 2);
        QCOMPARE(session->uname(), uname);
        QCOMPARE(session->shownName(), uname);
    }

    void setTitleOfAnEmptyTile()
    {
        auto session = makeSession();
        QSignalSpy labels(session.get(), &RoomSession::labelsChanged);
        session->setTitle();
        QCOMPARE(labels.count(), 1);
        QCOMPARE(session->shownTitle(), kEmptyTitle);
        QCOMPARE(session->shownName(), kEmptyName);
        QTest::qWait(100);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 0);
    }

    // A room info host that never answers holds the GUI thread for the bounded wait only,
    // and the session keeps what it had.
    void setTitleWaitIsBounded()
    {
        auto session = makeSession();
        QVERIFY(learn(*session, 1, QStringLiteral("kept"), QStringLiteral("name")));
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, {200, QByteArray(), true});
        session->setTitle();
        QVERIFY(queueIdle());
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 2);
        QCOMPARE(session->title(), QStringLiteral("kept"));
        QCOMPARE(session->liveStatus(), 1);
    }

    // While a reload waits for the room info, the user stops the tile: no download may
    // start for the emptied tile once the wait ends, although the room was live.
    void stopDuringTheRoomInfoWait()
    {
        auto session = makeSession();
        QVERIFY(learn(*session, 1, QStringLiteral("t"), QStringLiteral("n")));
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, {200, QByteArray(), true});
        QTimer::singleShot(100, session.get(), &RoomSession::mediaStop);
        session->mediaReload();
        QVERIFY(queueIdle());
        QVERIFY(session->roomId().isNone());
        QCOMPARE(session->state(), SessionState::Empty);
        QTest::qWait(300);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
        QCOMPARE(session->state(), SessionState::Empty);
    }

    // A tile taken out of the grid, or popped out, while its reload waits for the room info
    // keeps its room but starts no download when the answer comes.
    void downloadStoppedDuringTheRoomInfoWait_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("download stopped") << false;
        QTest::newRow("paused with its download") << true;
    }

    void downloadStoppedDuringTheRoomInfoWait()
    {
        QFETCH(bool, pause);
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath,
            {200, LiveRoomFixture::roomAnswer(1, QStringLiteral("t"), QStringLiteral("n")), false, 500});
        auto session = makeSession();
        session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        QTimer::singleShot(100, session.get(), [&] {
            if (pause)
                session->mediaPlay(player::PlayCommand::Pause, true);
            else
                session->stopDownload();
        });
        session->mediaReload();
        QVERIFY(queueIdle());
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        QCOMPARE(session->title(), QStringLiteral("t")); // the answer is still taken
        QCOMPARE(session->roomId().text(), QStringLiteral("21000"));
        QTest::qWait(300);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
        QVERIFY(session->state() != SessionState::Loading);
    }

    // The answer to a wait that a stop outlived is about a room the tile no longer shows: the
    // emptied tile keeps its empty labels, and so does one given another room meanwhile.
    void lateAnswerForARoomNoLongerShown_data()
    {
        QTest::addColumn<QString>("roomAfter");
        QTest::addColumn<SessionState>("state");
        QTest::newRow("stopped") << QString() << SessionState::Empty;
        QTest::newRow("stopped, then another room placed") << QStringLiteral("22") << SessionState::Held;
    }

    void lateAnswerForARoomNoLongerShown()
    {
        QFETCH(QString, roomAfter);
        QFETCH(SessionState, state);
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath,
            {200, LiveRoomFixture::roomAnswer(1, QStringLiteral("old"), QStringLiteral("oldname")), false, 500});
        auto session = makeSession();
        session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        QTimer::singleShot(100, session.get(), [&] {
            session->mediaStop();
            if (!roomAfter.isEmpty())
                session->placeRoom(service::RoomId::fromText(roomAfter));
        });
        session->mediaReload();
        QVERIFY(queueIdle());
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        QCOMPARE(session->shownTitle(), kEmptyTitle);
        QCOMPARE(session->shownName(), kEmptyName);
        QVERIFY(session->title() != QLatin1String("old"));
        QCOMPARE(session->state(), state);
        QTest::qWait(300);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
    }

    // A room info host on a bad line trickles its answer out at 20 bytes a second. The reload
    // hands the GUI thread back to its event loop before the answer is whole, and the loop
    // runs all the while: a timer due every 10 ms is never held back for as long as a second
    // (the bound leaves room for a loaded machine; the answer takes seconds). The tile starts
    // once the answer is whole.
    void tricklingRoomInfoHoldsNothing()
    {
        LoopbackServer::Answer slow {200, LiveRoomFixture::roomAnswer(1, QStringLiteral("t"), QStringLiteral("n"))};
        slow.bytesPerSecond = 20;
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, slow);
        auto session = makeSession();
        session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - lastTick);
            lastTick = now;
        });
        probe.start();
        // As the grid's start timer and the watchdogs do: the reload comes from the event loop.
        bool returned = false;
        bool answeredBeforeReturning = false;
        QTimer::singleShot(0, session.get(), [&] {
            session->mediaReload();
            returned = true;
            answeredBeforeReturning = session->title() == QLatin1String("t");
        });

        QTRY_VERIFY(returned);
        QVERIFY(!answeredBeforeReturning);
        QTRY_COMPARE_WITH_TIMEOUT(session->state(), SessionState::Loading, 60000);
        probe.stop();
        QCOMPARE(session->title(), QStringLiteral("t"));
        QCOMPARE(session->uname(), QStringLiteral("n"));
        QTRY_COMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"cid=21000"}), 1);
        QVERIFY2(longestGap < 1000, qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestGap)));
    }

    // The tile is given another room while the first room's answer still trickles in: it
    // shows and loads the new room without waiting for that answer, and never takes it.
    void anotherRoomWhileTheAnswerTrickles()
    {
        // Long enough to trickle for half a minute at 20 bytes a second.
        LoopbackServer::Answer slow {
            200, LiveRoomFixture::roomAnswer(1, QStringLiteral("old").repeated(200), QStringLiteral("oldname"))};
        slow.bytesPerSecond = 20;
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, slow);
        auto session = makeSession();
        session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        QStringList shown;
        connect(session.get(), &RoomSession::labelsChanged, this, [&] { shown << session->shownTitle(); });
        QTimer::singleShot(0, session.get(), &RoomSession::mediaReload);
        QTRY_COMPARE(live.requests(LiveRoomFixture::kRoomInfoPath, {"room_id=21000"}), 1);

        live.answerRoom(1, QStringLiteral("new"), QStringLiteral("n"));
        QTimer::singleShot(
            0, session.get(), [&] { session->takeRoom(service::RoomId::fromText(QStringLiteral("22"))); });
        QTRY_COMPARE_WITH_TIMEOUT(session->shownTitle(), QStringLiteral("new"), 60000);
        // The first answer had not all gone out when the new room was shown.
        QVERIFY(live.server.unanswered > 0);
        QTRY_COMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"cid=22"}), 1);
        QCOMPARE(session->state(), SessionState::Loading);
        QVERIFY(queueIdle());
        QTest::qWait(500);
        QCOMPARE(session->shownTitle(), QStringLiteral("new"));
        QCOMPARE(session->roomId().text(), QStringLiteral("22"));
        QVERIFY2(!shown.join(QLatin1Char('|')).contains(QLatin1String("old")), qPrintable(shown.join('|')));
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"cid=21000"}), 0);
    }

    // A room dropped meanwhile reloads once more, for the new room, after the question in
    // flight: in line behind it, not inside it.
    void reloadDuringTheRoomInfoWait()
    {
        live.server.setAnswer(LiveRoomFixture::kRoomInfoPath, {200, QByteArray(), true});
        auto session = makeSession();
        session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        session->mediaReload();
        QTRY_COMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        live.answerRoom(1, QStringLiteral("new"), QStringLiteral("n"));
        session->takeRoom(service::RoomId::fromText(QStringLiteral("22")));
        QTRY_COMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 2);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath, {"room_id=22"}), 1);
        QTRY_COMPARE(session->title(), QStringLiteral("new"));
        QCOMPARE(session->state(), SessionState::Loading);
        QTRY_COMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 1);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"cid=22"}), 1);
    }

    // The whole road: the download brings the stream to the start threshold, and the player
    // opens the cache file it is written to, while the download goes on.
    void aLiveStreamReachesThePlayer()
    {
        auto session = makeSession(3);
        RoomSession::StoredSettings settings;
        settings.quality = service::Quality::ofCode(250);
        session->takeStoredSettings(settings);
        QSignalSpy started(session.get(), &RoomSession::streamStarted);
        QVERIFY(live.startStream(*session));
        const QString file = live.cacheFile(3);
        const QString opened = QStringLiteral("openCache(%1,1)").arg(file);
        QVERIFY(!live.record->calls.contains(opened));

        // 800 pieces of 512 bytes start 超清.
        live.server.feed(LiveRoomFixture::kStreamPath, QByteArray(800 * 512 + 4096, 'v'));
        QTRY_VERIFY_WITH_TIMEOUT(live.record->calls.contains(opened), 10000);
        QCOMPARE(live.record->calls.mid(live.record->calls.indexOf(opened)),
            (QStringList {opened, "setAudioChannel(0)", "play"}));
        QCOMPARE(session->cacheName(), file);
        QCOMPARE(session->state(), SessionState::Playing);
        QCOMPARE(started.count(), 1);
        QVERIFY(QFileInfo(file).size() >= 800 * 512);
        QVERIFY(live.record->downloadRunning());
        QCOMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 1);

        // A stop ends the download, which takes its file with it.
        session->mediaStop();
        QVERIFY(!live.record->downloadRunning());
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
        QTRY_VERIFY(!QFileInfo::exists(file));
    }

    void setMediaPlaysTheCacheFile()
    {
        auto session = makeSession(0);
        session->setSurface([] { return WId(4242); });
        RoomSession::StoredSettings settings;
        settings.audioChannel = 5;
        session->takeStoredSettings(settings);
        QVERIFY(live.startStream(*session));
        live.record->calls.clear();
        live.record->window = 0;
        QSignalSpy playing(session.get(), &RoomSession::playingShown);
        QSignalSpy started(session.get(), &RoomSession::streamStarted);
        QSignalSpy states(session.get(), &RoomSession::stateChanged);
        const QString file = live.cacheFile(0);

        session->setMedia(file);

        QCOMPARE(session->cacheName(), file);
        // The player draws into the surface of the moment, and plays with the tile's choices.
        QCOMPARE(live.record->calls,
            (QStringList {"bindWindow", QStringLiteral("openCache(%1,1)").arg(file), "setAudioChannel(5)", "play"}));
        QCOMPARE(live.record->window, WId(4242));
        QCOMPARE(playing.count(), 1);
        QCOMPARE(playing.at(0).at(0).toBool(), true);
        QCOMPARE(started.count(), 1);
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.at(0).at(0).value<SessionState>(), SessionState::Playing);
        // The player asks whether the download still runs: it does.
        QVERIFY(live.record->downloadRunning);
        QVERIFY(live.record->downloadRunning());
        // The room's comments come with the stream.
        QTRY_COMPARE(live.danmaku.joins, QStringList {"21000"});

        session->takeHardwareDecode(false);
        live.record->calls.clear();
        session->setMedia(file);
        QVERIFY(live.record->calls.contains(QStringLiteral("openCache(%1,0)").arg(file)));
        QCOMPARE(started.count(), 2);
    }

    // A file name the fetcher sent before the session changed course is not played.
    void staleCacheNameIsIgnored_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("tile emptied meanwhile") << 0;
        QTest::newRow("download stopped meanwhile") << 1;
        QTest::newRow("paused with its download meanwhile") << 2;
        QTest::newRow("another room held meanwhile") << 3;
    }

    void staleCacheNameIsIgnored()
    {
        QFETCH(int, change);
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        switch (change) {
        case 0:
            session->mediaStop();
            break;
        case 1:
            session->stopDownload();
            break;
        case 2:
            session->mediaPlay(player::PlayCommand::Pause, true);
            break;
        case 3:
            session->holdRoom(service::RoomId::fromText(QStringLiteral("22")));
            break;
        }
        const SessionState before = session->state();
        live.record->calls.clear();
        QSignalSpy started(session.get(), &RoomSession::streamStarted);
        session->setMedia(live.cacheFile(0));
        QVERIFY(live.record->calls.isEmpty());
        QVERIFY(session->cacheName().isEmpty());
        QCOMPARE(started.count(), 0);
        QCOMPARE(session->state(), before);
    }

    void mediaStopEmptiesTheTile()
    {
        live.answerRoom(1, QStringLiteral("a title"), QStringLiteral("a name"));
        auto session = makeSession(7);
        QVERIFY(live.startStream(*session));
        session->setMedia(live.cacheFile(7));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        QSignalSpy deleted(session.get(), &RoomSession::deleteMedia);
        QSignalSpy playing(session.get(), &RoomSession::playingShown);
        QSignalSpy labels(session.get(), &RoomSession::labelsChanged);
        QSignalSpy comments(session.get(), &RoomSession::comment);
        live.record->calls.clear();

        session->mediaStop();

        QVERIFY(session->roomId().isNone());
        QCOMPARE(session->state(), SessionState::Empty);
        QCOMPARE(labels.count(), 1);
        QCOMPARE(session->shownTitle(), kEmptyTitle);
        QCOMPARE(session->shownName(), kEmptyName);
        // What was learnt of the room stays.
        QCOMPARE(session->title(), QStringLiteral("a title"));
        QCOMPARE(session->uname(), QStringLiteral("a name"));
        QCOMPARE(session->liveStatus(), 1);
        QCOMPARE(live.record->calls, QStringList {"stop"});
        QCOMPARE(playing.count(), 1);
        QCOMPARE(playing.at(0).at(0).toBool(), false);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 7);
        // The download, the watchdogs and the comments end.
        QVERIFY(!live.record->downloadRunning());
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 0);
        // The room's comments no longer reach the tile, though others still hear them.
        auto listener = danmaku::RoomFeeds::ofRun().subscribe(QStringLiteral("21000"));
        QSignalSpy heard(listener.get(), &danmaku::RoomFeed::comment);
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), QStringLiteral("late comment")));
        QTRY_COMPARE(heard.count(), 1);
        QCOMPARE(comments.count(), 0);
        listener.reset();
    }

    void mediaPlay_data()
    {
        using player::PlayCommand;
        QTest::addColumn<PlayCommand>("command");
        QTest::addColumn<PlayerState>("state");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("paused");
        QTest::newRow("pause pauses a playing player") << PlayCommand::Pause << PlayerState::Playing << "pause" << true;
        QTest::newRow("pause pauses a stopped player") << PlayCommand::Pause << PlayerState::Stopped << "pause" << true;
        QTest::newRow("play plays a paused player") << PlayCommand::Play << PlayerState::Paused << "play" << false;
        QTest::newRow("play plays a playing player") << PlayCommand::Play << PlayerState::Playing << "play" << false;
        QTest::newRow("toggle while playing") << PlayCommand::Toggle << PlayerState::Playing << "pause" << true;
        QTest::newRow("toggle while paused") << PlayCommand::Toggle << PlayerState::Paused << "play" << false;
        QTest::newRow("toggle while opening") << PlayCommand::Toggle << PlayerState::Opening << "play" << false;
        QTest::newRow("toggle while buffering") << PlayCommand::Toggle << PlayerState::Buffering << "play" << false;
        QTest::newRow("toggle while stopped") << PlayCommand::Toggle << PlayerState::Stopped << "play" << false;
        QTest::newRow("toggle when ended") << PlayCommand::Toggle << PlayerState::Ended << "play" << false;
        QTest::newRow("toggle after an error") << PlayCommand::Toggle << PlayerState::Error << "play" << false;
    }

    void mediaPlay()
    {
        QFETCH(player::PlayCommand, command);
        QFETCH(PlayerState, state);
        QFETCH(QString, call);
        QFETCH(bool, paused);
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        session->setMedia(live.cacheFile(0));
        if (!paused)
            session->mediaPlay(player::PlayCommand::Pause); // so that the call shows it takes the pause back
        QCOMPARE(session->isPaused(), !paused);
        live.record->state = state;
        live.record->calls.clear();
        QSignalSpy shown(session.get(), &RoomSession::playingShown);

        session->mediaPlay(command);

        QCOMPARE(live.record->calls, QStringList {call});
        QCOMPARE(session->isPaused(), paused);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toBool(), !paused);
        // Without stopDownload the download goes on behind the player.
        QCOMPARE(session->state(), SessionState::Playing);
        QVERIFY(live.record->downloadRunning());
        QCOMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 1);

        session->mediaPlay(command, true);
        QCOMPARE(session->state(), SessionState::Held);
        QVERIFY(!live.record->downloadRunning());
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
    }

    // A download that brings nothing is reloaded by the watchdogs: the room is asked for
    // again and fetched afresh.
    void silentDownloadIsReloaded()
    {
        auto session = makeSession();
        session->setWatchdogIntervalForTest(250);
        QVERIFY(live.startStream(*session));
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        QTRY_VERIFY_WITH_TIMEOUT(live.requests(LiveRoomFixture::kRoomInfoPath) >= 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(live.requests(LiveRoomFixture::kPlayUrlPath) >= 2, 10000);
        QVERIFY(live.record->calls.contains(QStringLiteral("stop")));
    }

    // Both watchdogs look every 3 s unless told otherwise: a silent download is reloaded
    // after the first look, not before it.
    void watchdogsLookEveryThreeSeconds()
    {
        auto session = std::make_unique<RoomSession>(0, 30, live.cache.path());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(live.startStream(*session));
        QTRY_VERIFY_WITH_TIMEOUT(live.requests(LiveRoomFixture::kRoomInfoPath) >= 2, 20000);
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QStringLiteral("reloaded after %1 ms").arg(clock.elapsed())));
    }

    // Whatever ends the download ends both watchdogs: a tile that does not play is then left
    // alone, although it stands on screen, its room is live and its fill time is over. Paused
    // alone, its silent download is still reloaded.
    void whatEndsTheDownloadEndsTheWatchdogs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("paused with the download stopped") << "pause and stop the download" << false;
        QTest::newRow("taken out of the grid") << "stop the download" << false;
        QTest::newRow("another room held") << "hold another room" << false;
        QTest::newRow("shut down") << "shut down" << false;
        QTest::newRow("paused alone") << "pause" << true;
    }

    void whatEndsTheDownloadEndsTheWatchdogs()
    {
        QFETCH(QString, action);
        QFETCH(bool, reloads);
        auto session = makeSession();
        session->setShown(true);
        session->setFillLimitForTest(0);
        session->setWatchdogIntervalForTest(250);
        QVERIFY(live.startStream(*session));
        live.record->playing = false;
        if (action == QLatin1String("pause and stop the download"))
            session->mediaPlay(player::PlayCommand::Pause, true);
        else if (action == QLatin1String("stop the download"))
            session->stopDownload();
        else if (action == QLatin1String("hold another room"))
            session->holdRoom(service::RoomId::fromText(QStringLiteral("22")));
        else if (action == QLatin1String("shut down"))
            session->shutDown();
        else
            session->mediaPlay(player::PlayCommand::Pause);
        live.record->playing = false;
        // A reload of the live room asks for its play address again.
        if (reloads) {
            QTRY_VERIFY_WITH_TIMEOUT(live.requests(LiveRoomFixture::kPlayUrlPath) >= 2, 10000);
            return;
        }
        QCOMPARE(session->state(), SessionState::Held);
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
        QTest::qWait(2000);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 1);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath, {"room_id=21000"}), 1);
        QCOMPARE(session->state(), SessionState::Held);
    }

    // The playback watchdog on its own timer: a tile whose download keeps bringing data but
    // that does not play is reloaded once its fill time is over, while it is on screen.
    void playbackWatchdog_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("fillLimitMs");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("shown, past its fill time") << true << 0 << true;
        QTest::newRow("shown, within its fill time") << true << 600000 << false;
        QTest::newRow("hidden, past its fill time") << false << 0 << false;
    }

    void playbackWatchdog()
    {
        QFETCH(bool, shown);
        QFETCH(int, fillLimitMs);
        QFETCH(bool, reloads);
        auto session = makeSession();
        session->setShown(shown);
        session->setFillLimitForTest(fillLimitMs);
        // Long enough for the feed below to reach the download between two looks on a busy
        // machine, so that the download watchdog sees data at every look.
        session->setWatchdogIntervalForTest(1000);
        QTimer feeder;
        connect(&feeder, &QTimer::timeout, this,
            [this] { live.server.feed(LiveRoomFixture::kStreamPath, QByteArray(1024, 'v')); });
        feeder.start(40);
        QVERIFY(live.startStream(*session));
        if (reloads) {
            QTRY_VERIFY_WITH_TIMEOUT(live.requests(LiveRoomFixture::kRoomInfoPath) >= 2, 10000);
        } else {
            QTest::qWait(4000);
            QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
            QCOMPARE(session->state(), SessionState::Loading);
        }
    }

    void checkPlayStatus_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("liveStatus");
        QTest::addColumn<bool>("userPause");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("stalled live tile") << false << false << 1 << false << true;
        QTest::newRow("stalled rotation") << false << false << 2 << false << true;
        QTest::newRow("playing") << true << false << 1 << false << false;
        QTest::newRow("hidden") << false << true << 1 << false << false;
        QTest::newRow("offline") << false << false << 0 << false << false;
        QTest::newRow("paused by the user") << false << false << 1 << true << false;
    }

    void checkPlayStatus()
    {
        QFETCH(bool, playing);
        QFETCH(bool, hidden);
        QFETCH(int, liveStatus);
        QFETCH(bool, userPause);
        QFETCH(bool, reloads);
        auto session = makeSession();
        session->setShown(!hidden);
        QVERIFY(learn(*session, liveStatus, QStringLiteral("t"), QStringLiteral("n")));
        if (userPause)
            session->mediaPlay(player::PlayCommand::Pause);
        live.record->playing = playing;
        live.record->calls.clear();
        live.server.log.clear();

        session->checkPlayStatus();

        // Every reload begins by stopping the player and asks the live service again.
        if (reloads)
            QTRY_COMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        QVERIFY(queueIdle());
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), reloads ? 1 : 0);
        QCOMPARE(live.record->calls.contains(QStringLiteral("stop")), reloads);
    }

    // The playback watchdog leaves a tile alone while its download brings its first data
    // toward the start threshold, for a limited time; a silent download is reloaded.
    void watchdogWaitsForAFillingDownload_data()
    {
        QTest::addColumn<bool>("arrived");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<int>("looksBefore");
        QTest::addColumn<bool>("overLimit");
        QTest::addColumn<Playback::State>("playerState"); // after the file was handed over
        QTest::addColumn<bool>("reloads");
        const auto stopped = Playback::State::Stopped;
        QTest::newRow("data arriving") << true << false << 0 << false << stopped << false;
        QTest::newRow("download silent") << false << false << 0 << false << stopped << true;
        QTest::newRow("file just handed to the player") << true << true << 0 << false << stopped << false;
        QTest::newRow("file handed to the player a look ago") << true << true << 1 << false << stopped << true;
        QTest::newRow("player still opening the file a look later")
            << true << true << 1 << false << Playback::State::Opening << false;
        QTest::newRow("player still buffering two looks later")
            << false << true << 2 << false << Playback::State::Buffering << false;
        QTest::newRow("player opening for too long") << true << true << 1 << true << Playback::State::Opening << true;
        QTest::newRow("player gave up on the file") << true << true << 1 << false << Playback::State::Error << true;
        QTest::newRow("filling for too long") << true << false << 0 << true << stopped << true;
    }

    void watchdogWaitsForAFillingDownload()
    {
        QFETCH(bool, arrived);
        QFETCH(bool, handedOver);
        QFETCH(int, looksBefore);
        QFETCH(bool, overLimit);
        QFETCH(Playback::State, playerState);
        QFETCH(bool, reloads);
        auto session = makeSession();
        session->setShown(true);
        QVERIFY(live.startStream(*session));
        if (handedOver) {
            session->setMedia(live.cacheFile(0));
            live.record->playing = false; // the player has not begun yet
            live.record->state = playerState;
        }
        for (int look = 0; look < looksBefore; ++look)
            session->checkPlayStatus();
        if (overLimit)
            session->setFillLimitForTest(0);
        if (arrived)
            QVERIFY(live.feedStream(live.cacheFile(0)));
        QVERIFY(queueIdle());
        live.server.log.clear();
        live.record->calls.clear();

        session->checkPlayStatus();

        if (reloads)
            QTRY_COMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        QVERIFY(queueIdle());
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), reloads ? 1 : 0);
        QCOMPARE(live.record->calls.contains(QStringLiteral("stop")), reloads);
    }

    void downloadRunningFollowsTheDownload()
    {
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        session->setMedia(live.cacheFile(0));
        QVERIFY(live.record->downloadRunning());
        live.record->calls.clear();
        session->stopDownload();
        QVERIFY(!live.record->downloadRunning());
        QCOMPARE(session->state(), SessionState::Held);
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
        // The player itself plays on from what the file holds.
        QVERIFY(!live.record->calls.contains(QStringLiteral("stop")));
    }

    void mediaMute_data()
    {
        using player::Sound;
        QTest::addColumn<Sound>("sound");
        QTest::addColumn<int>("muted");
        QTest::addColumn<int>("after");
        QTest::newRow("sound on for a muted player") << Sound::On << 1 << 0;
        QTest::newRow("sound on keeps sound") << Sound::On << 0 << 0;
        QTest::newRow("muted mutes") << Sound::Muted << 0 << 1;
        QTest::newRow("muted keeps muted") << Sound::Muted << 1 << 1;
        QTest::newRow("toggle a muted player") << Sound::Toggle << 1 << 0;
        QTest::newRow("toggle a sounding player") << Sound::Toggle << 0 << 1;
        // libVLC answers -1 when it cannot tell; nonzero counts as muted.
        QTest::newRow("toggle on an unknown mute state") << Sound::Toggle << -1 << 0;
    }

    void mediaMute()
    {
        QFETCH(player::Sound, sound);
        QFETCH(int, muted);
        QFETCH(int, after);
        auto session = makeSession(2);
        live.record->muted = muted;
        QSignalSpy told(session.get(), &RoomSession::mutedChanged);
        QSignalSpy shown(session.get(), &RoomSession::soundShown);

        session->mediaMute(sound);
        QCOMPARE(live.record->calls, QStringList {QStringLiteral("setMute(%1)").arg(after)});
        QCOMPARE(session->isMuted(), after != 0);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toBool(), after != 0);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0), (QVariantList {2, after}));

        // Without emitting, the button still follows, but nothing is told.
        live.record->muted = muted;
        session->mediaMute(sound, false);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(1).at(0).toBool(), after != 0);
        QCOMPARE(told.count(), 1);
    }

    void setVolume_data()
    {
        QTest::addColumn<double>("amplify");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("applied");
        QTest::newRow("plain") << 1.0 << 33 << 33;
        QTest::newRow("x1.5 truncates") << 1.5 << 33 << 49;
        QTest::newRow("x4 exceeds 100") << 4.0 << 100 << 400;
        QTest::newRow("x0.5") << 0.5 << 25 << 12;
    }

    void setVolume()
    {
        QFETCH(double, amplify);
        QFETCH(int, value);
        QFETCH(int, applied);
        auto session = makeSession(6);
        session->amplify(amplify);
        QCOMPARE(session->volumeAmplify(), amplify);
        QSignalSpy told(session.get(), &RoomSession::volumeChanged);
        QSignalSpy shown(session.get(), &RoomSession::volumeShown);

        session->setVolume(value);
        QCOMPARE(live.record->volume, applied);
        QCOMPARE(session->volume(), value);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toInt(), value);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0), (QVariantList {6, value}));

        // The volume given to all tiles at once is applied and shown, but not told.
        live.record->volume = -1;
        session->takeVolume(value);
        QCOMPARE(live.record->volume, applied);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(told.count(), 1);
    }

    // A new amplification factor reaches the player with the next application of the volume.
    void amplificationWaitsForTheNextVolume()
    {
        auto session = makeSession(0, 40);
        session->setVolume(40);
        live.record->calls.clear();
        session->amplify(3.0);
        QVERIFY(live.record->calls.isEmpty());
        QCOMPARE(live.record->volume, 40);
        session->applyVolume();
        QCOMPARE(live.record->volume, 120);
    }

    // A grid position's stored settings, taken as a whole: the sound at once without a word,
    // the volume shown, quality, sound mode and decoding at the next stream.
    void storedSettings()
    {
        auto session = makeSession(4);
        QSignalSpy told(session.get(), &RoomSession::mutedChanged);
        QSignalSpy sound(session.get(), &RoomSession::soundShown);
        QSignalSpy volume(session.get(), &RoomSession::volumeShown);
        session->takeStoredSettings({player::Sound::Muted, 70, service::Quality::ofCode(80), 5, false});
        QCOMPARE(live.record->calls, QStringList {"setMute(1)"});
        QCOMPARE(told.count(), 0);
        QCOMPARE(sound.count(), 1);
        QCOMPARE(sound.at(0).at(0).toBool(), true);
        QCOMPARE(volume.count(), 1);
        QCOMPARE(volume.at(0).at(0).toInt(), 70);
        QCOMPARE(session->volume(), 70);
        QCOMPARE(session->quality(), service::Quality::ofCode(80));
        QCOMPARE(session->audioChannel(), 5);
        QVERIFY(!session->hardwareDecode());
        // The volume reaches the player when it is applied.
        QCOMPARE(live.record->volume, -1);
        session->applyVolume();
        QCOMPARE(live.record->volume, 70);

        QVERIFY(live.startStream(*session));
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"qn=80"}), 1);
        live.record->calls.clear();
        session->setMedia(live.cacheFile(4));
        QCOMPARE(live.record->calls,
            (QStringList {QStringLiteral("openCache(%1,0)").arg(live.cacheFile(4)), "setAudioChannel(5)", "play"}));
    }

    // A tile nobody gave settings asks the service for the quality a fresh settings record
    // holds for every position: one default, whichever way the tile came to be.
    void aTileWithoutSettingsAsksForTheFreshRecordsQuality()
    {
        auto session = makeSession(2);
        QVERIFY(live.startStream(*session));
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"qn=80"}), 1);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 1);
    }

    // The settings file keeps a position's sound as 1 (on) or 2 (muted); any other number there
    // toggles the player's own state, as it always has.
    void storedSound_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("muted");
        QTest::addColumn<int>("after");
        QTest::newRow("1 gives sound to a muted player") << 1 << 1 << 0;
        QTest::newRow("2 mutes a sounding player") << 2 << 0 << 1;
        QTest::newRow("5 toggles a sounding player") << 5 << 0 << 1;
        QTest::newRow("0 toggles a muted player") << 0 << 1 << 0;
    }

    void storedSound()
    {
        QFETCH(int, stored);
        QFETCH(int, muted);
        QFETCH(int, after);
        auto session = makeSession(4);
        live.record->muted = muted;
        RoomSession::StoredSettings settings;
        settings.muted = player::soundFromStored(stored);
        session->takeStoredSettings(settings);
        QCOMPARE(live.record->calls, QStringList {QStringLiteral("setMute(%1)").arg(after)});
        if (stored == 1 || stored == 2)
            QCOMPARE(player::storedSound(settings.muted), stored);
    }

    void audioChannel()
    {
        auto session = makeSession(4);
        QSignalSpy told(session.get(), &RoomSession::changeAudioChannel);
        session->takeAudioChannel(5);
        QCOMPARE(live.record->calls, QStringList {"setAudioChannel(5)"});
        QCOMPARE(session->audioChannel(), 5);
        QCOMPARE(told.count(), 0);
        session->chooseAudioChannel(0);
        QCOMPARE(live.record->calls.last(), QStringLiteral("setAudioChannel(0)"));
        QCOMPARE(session->audioChannel(), 0);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0), (QVariantList {4, 0}));
    }

    // A quality is taken and the room loaded again with it; chosen on the tile, it is told too.
    void quality_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("chosen on the tile") << true;
        QTest::newRow("given to all tiles") << false;
    }

    void quality()
    {
        QFETCH(bool, chosen);
        auto session = makeSession(1);
        QVERIFY(live.startStream(*session));
        QSignalSpy told(session.get(), &RoomSession::changeQuality);
        const service::Quality original = service::Quality::ofCode(10000);
        if (chosen)
            session->chooseQuality(original);
        else
            session->takeQuality(original);
        QCOMPARE(session->quality(), original);
        QCOMPARE(told.count(), chosen ? 1 : 0);
        if (chosen)
            QCOMPARE(told.at(0), (QVariantList {1, QVariant::fromValue(original)}));
        QTRY_COMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"qn=10000"}), 1);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 2);
    }

    // "自动": the tile asks for the quality that fits its height, learns the picture's real
    // height from the player, and asks again only for another choice, once its size has
    // settled, its first picture has come and its last move is long enough ago.
    void autoQualityFollowsTheTileSize()
    {
        constexpr int kSettleMs = 50;
        constexpr int kGapMs = 2000;
        player::RoomQualities::ofRun().forgetAll();
        auto session = makeSession(1);
        session->setAutoQualityTimingForTest(kSettleMs, kGapMs);
        RoomSession::StoredSettings settings;
        settings.quality = service::Quality::automatic();
        session->takeStoredSettings(settings);
        session->setSurfaceHeight(300);
        const auto asked = [this](int qn) {
            return live.requests(LiveRoomFixture::kPlayUrlPath, {QStringLiteral("qn=%1").arg(qn)});
        };
        const auto allAsked = [this] { return live.requests(LiveRoomFixture::kPlayUrlPath); };
        // A stream playing, whose first picture is size tall.
        const auto plays = [&](int height) {
            if (!QTest::qWaitFor(
                    [&] {
                        return session->state() == SessionState::Loading
                            && live.server.openStreams(LiveRoomFixture::kStreamPath) > 0;
                    },
                    10000))
                return false;
            live.record->videoSize = QSize(height * 16 / 9, height);
            live.server.feed(LiveRoomFixture::kStreamPath, QByteArray(1600 * 512, 'v'));
            return QTest::qWaitFor([&] { return session->state() == SessionState::Playing; }, 10000);
        };

        // A small tile: 流畅 (360 rows), which the picture confirms; nothing more is asked.
        QVERIFY(live.startStream(*session));
        QCOMPARE(asked(80), 1);
        QCOMPARE(session->quality(), service::Quality::automatic());
        QCOMPARE(session->askedQuality(), 80);
        QVERIFY(plays(360));
        QTest::qWait(kGapMs + 500);
        QCOMPARE(allAsked(), 1);

        // The tile grows in steps: one choice once it has settled, for its last size.
        for (const int height : {500, 600, 700})
            session->setSurfaceHeight(height);
        QTRY_COMPARE_WITH_TIMEOUT(asked(400), 1, 10000);
        QCOMPARE(allAsked(), 2);
        QCOMPARE(session->askedQuality(), 400);

        // While the new stream's first picture is still coming, nothing is asked, whatever
        // the size does.
        session->setSurfaceHeight(300);
        QTest::qWait(kGapMs + 500);
        QCOMPARE(allAsked(), 2);

        // The picture comes, and is taller than 蓝光's usual 720 rows: learned, and the tile,
        // small again, goes back to 流畅 once the gap since its last move has passed.
        QVERIFY(plays(1080));
        QTRY_COMPARE_WITH_TIMEOUT(asked(80), 2, 10000);
        QCOMPARE(allAsked(), 3);
        QVERIFY(plays(360));

        // A new size that asks for the same quality reloads nothing.
        session->setSurfaceHeight(320);
        QTest::qWait(kGapMs + 500);
        QCOMPARE(allAsked(), 3);

        // Grown to 900 rows: 蓝光 now known to be 1080 rows tall is enough, 原画 is not asked.
        session->setSurfaceHeight(900);
        QTRY_COMPARE_WITH_TIMEOUT(asked(400), 2, 10000);
        QCOMPARE(asked(10000), 0);
    }

    // A tile outside the grid given another room by a preset: what played stops, and the
    // labels show the new room without playing it.
    void holdRoom()
    {
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        session->setMedia(live.cacheFile(0));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        live.answerRoom(1, QStringLiteral("other"), QStringLiteral("someone"));
        live.record->calls.clear();
        QSignalSpy playing(session.get(), &RoomSession::playingShown);

        session->holdRoom(service::RoomId::fromText(QStringLiteral("22")));

        QCOMPARE(session->roomId().text(), QStringLiteral("22"));
        QCOMPARE(session->state(), SessionState::Held);
        QCOMPARE(live.record->calls, QStringList {"stop"});
        QCOMPARE(playing.count(), 1);
        QCOMPARE(playing.at(0).at(0).toBool(), false);
        QTRY_COMPARE(session->shownTitle(), QStringLiteral("other"));
        QCOMPARE(session->shownName(), QStringLiteral("someone"));
        QVERIFY(!live.record->downloadRunning());
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 0);
        QTest::qWait(300);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath, {"cid=22"}), 0);

        session->holdRoom(service::RoomId());
        QCOMPARE(session->state(), SessionState::Empty);
        QCOMPARE(session->shownTitle(), kEmptyTitle);
        QCOMPARE(session->shownName(), kEmptyName);
    }

    // The room a tile stands for at start is kept, not loaded, until a reload.
    void placeRoom()
    {
        auto session = makeSession();
        session->placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        QCOMPARE(session->roomId().text(), QStringLiteral("21000"));
        QCOMPARE(session->state(), SessionState::Held);
        QTest::qWait(200);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 0);
        session->mediaReload();
        QVERIFY(queueIdle());
        QCOMPARE(session->state(), SessionState::Loading);
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath, {"room_id=21000"}), 1);
    }

    // Two tiles swapped: what the session tells names its new id.
    void renumber()
    {
        auto session = makeSession(1);
        session->renumber(4);
        QCOMPARE(session->id(), 4);
        QSignalSpy muted(session.get(), &RoomSession::mutedChanged);
        QSignalSpy deleted(session.get(), &RoomSession::deleteMedia);
        session->mediaMute(player::Sound::Muted);
        session->mediaStop();
        QCOMPARE(muted.at(0).at(0).toInt(), 4);
        QCOMPARE(deleted.at(0).at(0).toInt(), 4);
    }

    void shutDown()
    {
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        session->setMedia(live.cacheFile(0));
        live.record->calls.clear();
        session->shutDown();
        QCOMPARE(live.record->calls, QStringList {"stop"});
        QVERIFY(!live.record->downloadRunning());
        QCOMPARE(session->state(), SessionState::Held);
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
    }

    // The room's viewer comments reach the tile once each, with the room and its streamer,
    // whatever number of streams began.
    void commentsReachTheTileOnce()
    {
        live.answerRoom(1, QStringLiteral("t"), QStringLiteral("主播"));
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        QSignalSpy comments(session.get(), &RoomSession::comment);
        session->setMedia(live.cacheFile(0));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        session->setMedia(live.cacheFile(0)); // a second stream keeps the room's one connection
        QCOMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), QStringLiteral("hello there")));
        QTRY_COMPARE(comments.count(), 1);
        QCOMPARE(comments.at(0), (QVariantList {"21000", "主播", "hello there"}));
        QTest::qWait(200);
        QCOMPARE(comments.count(), 1);
        QCOMPARE(live.danmaku.joins, QStringList {"21000"});
    }

    // Comments still on their way from the room the tile showed before are that room's: the
    // tile took another room, but the old connection's comment is credited to the old room
    // and its streamer, and the new room's comments to the new one once its stream begins.
    void commentsAreCreditedToTheirRoom()
    {
        live.answerRoom(1, QStringLiteral("old title"), QStringLiteral("旧主播"));
        auto session = makeSession();
        QVERIFY(live.startStream(*session));
        session->setMedia(live.cacheFile(0));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        QSignalSpy comments(session.get(), &RoomSession::comment);

        live.answerRoom(1, QStringLiteral("new title"), QStringLiteral("新主播"));
        QVERIFY(live.startStream(*session, QStringLiteral("22")));
        QCOMPARE(session->roomId().text(), QStringLiteral("22"));
        QCOMPARE(session->uname(), QStringLiteral("新主播"));
        QCOMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), QStringLiteral("【late】")));
        QTRY_COMPARE(comments.count(), 1);
        QCOMPARE(comments.at(0), (QVariantList {"21000", "旧主播", "【late】"}));

        session->setMedia(live.cacheFile(0));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("22")), 1);
        QVERIFY(live.danmaku.sendComment(QStringLiteral("22"), QStringLiteral("【new】")));
        QTRY_COMPARE(comments.count(), 2);
        QCOMPARE(comments.at(1), (QVariantList {"22", "新主播", "【new】"}));
    }

private:
    std::unique_ptr<RoomSession> makeSession(int id = 0, int volume = 30)
    {
        auto session = std::make_unique<RoomSession>(id, volume, live.cache.path());
        session->setWatchdogIntervalForTest(kQuietWatchdogMs);
        return session;
    }

    // The session places room 21000 and learns it as title by uname at liveStatus, without
    // loading it; true once its wait has gone.
    bool learn(RoomSession& session, int liveStatus, const QString& title, const QString& uname)
    {
        live.answerRoom(liveStatus, title, uname);
        session.placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        session.setTitle();
        return queueIdle() && session.liveStatus() == liveStatus && session.title() == title;
    }

    LiveRoomFixture live;
};

QTEST_MAIN(TestRoomSession)
#include "test_room_session.moc"
