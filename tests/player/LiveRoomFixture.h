#pragma once

#include "DanmakuPeer.h"
#include "LoopbackServer.h"
#include "RecordingPlayback.h"

#include "player/RoomSession.h"
#include "service/Endpoints.h"
#include "service/WaitQueue.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <nlohmann/json.hpp>

// The world a tile lives in during the player tests: the live service's room info, play
// address and stream on a local server, a danmaku server beside it, a recording player for
// every session made from now on, and a cache folder. A test class keeps one, installs it
// once and resets it before each test.
class LiveRoomFixture
{
public:
    static inline const QString kRoomInfoPath = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
    static inline const QString kPlayUrlPath = QStringLiteral("/room/v1/Room/playUrl");
    static inline const QString kStreamPath = QStringLiteral("/live/stream.flv");
    // Fed at a time by feedStream: three of the cache file's 16 KiB write buffers.
    static constexpr int kFeedBytes = 48 * 1024;

    // Points every address at the local servers (the room page at roomPage, or at the local
    // server when empty) and gives new sessions a recording player.
    void install(const QString& roomPage = QString())
    {
        service::Endpoints endpoints;
        endpoints.liveApi = server.base();
        endpoints.roomPage = roomPage.isEmpty() ? server.base() : roomPage;
        endpoints.danmaku = danmaku.url();
        service::Endpoints::setCurrent(endpoints);
        player::RoomSession::setPlaybackFactory([this] {
            record = std::make_shared<RecordingPlayback::Record>();
            return std::make_unique<RecordingPlayback>(record);
        });
    }

    // Before each test: a wait of the test before has ended, its requests are forgotten, and
    // the service answers a live room ("title" by "name") whose play address leads to a
    // stream that stays open.
    bool reset()
    {
        // A wait right behind another is queued until the event loop has had its turn; the
        // tests ask for their waits with nothing before them.
        if (!QTest::qWaitFor([] { return service::WaitQueue::gui().idle(); }, 10000))
            return false;
        // And a request of the test before, aborted on its way, reaches the server first.
        QTest::qWait(100);
        server.log.clear();
        danmaku.joins.clear();
        answerRoom(1, QStringLiteral("title"), QStringLiteral("name"));
        server.setAnswer(kPlayUrlPath, {200, playAnswer(), false});
        server.setAnswer(kStreamPath, {200, QByteArray(), false, 0, true});
        return true;
    }

    // An answer of the room info request.
    static QByteArray roomAnswer(int liveStatus, const QString& title, const QString& uname)
    {
        nlohmann::ordered_json json = {{"code", 0}, {"message", "0"},
            {"data",
                {{"room_info", {{"room_id", 21000}, {"live_status", liveStatus}, {"title", title.toStdString()}}},
                    {"anchor_info", {{"base_info", {{"uname", uname.toStdString()}}}}}}}};
        return QByteArray::fromStdString(json.dump());
    }

    void answerRoom(int liveStatus, const QString& title, const QString& uname)
    {
        server.setAnswer(kRoomInfoPath, {200, roomAnswer(liveStatus, title, uname), false});
    }

    // The play address answer, leading to the local stream.
    QByteArray playAnswer() const
    {
        nlohmann::ordered_json json
            = {{"code", 0}, {"data", {{"durl", {{{"url", (server.base() + kStreamPath).toStdString()}}}}}}};
        return QByteArray::fromStdString(json.dump());
    }

    // Requests for path so far.
    int requests(const QString& path) const
    {
        int n = 0;
        for (const QString& line : server.log)
            n += line.startsWith(path + QLatin1Char('?')) || line == path;
        return n;
    }

    // Requests for path whose query holds every one of parts.
    int requests(const QString& path, const QStringList& parts) const
    {
        int n = 0;
        for (const QString& line : server.log) {
            if (!line.startsWith(path + QLatin1Char('?')))
                continue;
            bool all = true;
            for (const QString& part : parts)
                all = all && line.contains(part);
            n += all;
        }
        return n;
    }

    // The session takes room, which the service answers as live: true once the session
    // loads it and a new download holds the stream open.
    bool startStream(player::RoomSession& session, const QString& room = QStringLiteral("21000"))
    {
        const int before = requests(kStreamPath);
        session.takeRoom(service::RoomId::fromText(room));
        return QTest::qWaitFor(
            [&] {
                return session.state() == player::RoomSession::State::Loading && requests(kStreamPath) > before
                    && server.openStreams(kStreamPath) > 0;
            },
            10000);
    }

    // Sends kFeedBytes down the open stream and waits until the download has written pieces
    // of them to cacheFile. The cache file is written through a 16 KiB buffer, so the file
    // grows a buffer at a time: a second growth after the feed shows that a piece of the
    // feed was written and counted before it.
    bool feedStream(const QString& cacheFile)
    {
        const qint64 before = QFileInfo(cacheFile).size();
        server.feed(kStreamPath, QByteArray(kFeedBytes, 'v'));
        return QTest::qWaitFor([&] { return QFileInfo(cacheFile).size() >= before + 2 * 16384; }, 10000);
    }

    // The cache file of tile id.
    QString cacheFile(int id) const { return cache.filePath(QStringLiteral("%1.flv").arg(id)); }

    LoopbackServer server;
    DanmakuPeer danmaku;
    QTemporaryDir cache;
    std::shared_ptr<RecordingPlayback::Record> record; // the player of the session made last
};
