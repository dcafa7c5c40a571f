#include "player/RoomSession.h"

#include "danmaku/RoomFeeds.h"
#include "player/GetMediaURL.h"
#include "player/VlcPlayback.h"
#include "service/HttpRequest.h"
#include "service/Report.h"
#include "service/RoomInfo.h"
#include "service/RoomInfoQuery.h"
#include "service/WaitQueue.h"

#include <QScopeGuard>
#include <QTimer>
#include <utility>

namespace player {

namespace {

const QString kNoTitle = QStringLiteral("未定义的直播间");
const QString kNoName = QStringLiteral("未定义");
// How often a tile on "自动" looks for the size of its stream's first picture.
constexpr int kPictureLookMs = 250;
// The surface height a choice assumes before the tile has been laid out.
constexpr int kUnknownSurfaceHeight = 480;
// The room info question, with the fallback and whatever the session fetches on the way,
// is whole within this or given up; no answer of it may be larger than kRoomInfoMaxBytes
// (a real one is a few kilobytes). A request may fall silent for the GUI thread's bound, as
// it always could.
constexpr int kRoomInfoWholeMs = 30000;
constexpr qint64 kRoomInfoMaxBytes = 2 * 1024 * 1024;

RoomSession::PlaybackFactory& playbackFactory()
{
    static RoomSession::PlaybackFactory factory;
    return factory;
}

std::unique_ptr<Playback> makePlayback()
{
    if (playbackFactory())
        return playbackFactory()();
    return std::make_unique<VlcPlayback>();
}

} // namespace

void RoomSession::setPlaybackFactory(PlaybackFactory factory)
{
    playbackFactory() = std::move(factory);
}

RoomSession::RoomSession(int id, int volume, const QString& cacheFolder, QObject* parent)
    : QObject(parent)
    , m_id(id)
    , m_volume(volume)
    , m_player(makePlayback())
    , m_fetcher(new GetMediaURL(id, cacheFolder, this))
    , m_checkPlaying(new QTimer(this))
    , m_autoPacer(new AutoQualityPacer(this))
    , m_pictureLook(new QTimer(this))
{
    qRegisterMetaType<service::Quality>();
    connect(m_fetcher, &GetMediaURL::cacheName, this, &RoomSession::setMedia);
    connect(m_fetcher, &GetMediaURL::downloadError, this, &RoomSession::mediaReload);
    connect(m_fetcher, &GetMediaURL::qualityReceived, this, &RoomSession::takeReceivedQuality);
    connect(m_checkPlaying, &QTimer::timeout, this, &RoomSession::checkPlayStatus);
    connect(m_autoPacer, &AutoQualityPacer::mayChoose, this, &RoomSession::chooseAgain);
    m_pictureLook->setInterval(kPictureLookMs);
    connect(m_pictureLook, &QTimer::timeout, this, &RoomSession::lookForFirstPicture);
}

RoomSession::~RoomSession()
{
    // The question in flight is a child: it is stopped and its thread ended with the session.
    if (m_roomInfoAsk)
        m_roomInfoAsk->stop();
    if (m_endRoomInfoTurn)
        std::exchange(m_endRoomInfoTurn, nullptr)();
    // The player's reader asks the fetcher whether the download runs: the player goes
    // first, then the threads are ended before their objects are.
    m_player.reset();
    m_fetcher->stop();
    stopDanmaku();
}

void RoomSession::setSurface(std::function<WId()> surfaceWindow)
{
    m_surfaceWindow = std::move(surfaceWindow);
    if (m_surfaceWindow)
        m_player->bindWindow(m_surfaceWindow());
}

void RoomSession::setShown(bool shown)
{
    m_shown = shown;
}

bool RoomSession::hasRoom() const
{
    return !m_roomID.isNone();
}

bool RoomSession::isMuted() const
{
    return m_player->mute() != 0;
}

void RoomSession::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void RoomSession::refreshLabels()
{
    m_shownTitle = m_title;
    m_shownName = m_uname;
    emit labelsChanged();
}

void RoomSession::stopDanmaku()
{
    m_feed.reset();
}

void RoomSession::stopDownload()
{
    // A reload whose room info is still awaited would start the download again once the
    // answer comes: it only brings the labels up to date now.
    m_fetchAfterRoomInfo = false;
    m_fetcher->stop();
    m_checkPlaying->stop();
    if (m_state == State::Loading || m_state == State::Playing)
        setState(State::Held);
}

void RoomSession::stopPlayer()
{
    m_player->stop();
}

void RoomSession::shutDown()
{
    m_player->stop();
    stopDownload();
}

void RoomSession::mediaReload()
{
    stopDownload();
    m_player->stop();
    if (!hasRoom()) {
        mediaStop();
        return;
    }
    askRoomInfo(true);
}

void RoomSession::setTitle()
{
    if (!hasRoom()) {
        m_title = kNoTitle;
        m_uname = kNoName;
        refreshLabels();
        return;
    }
    askRoomInfo(false);
}

void RoomSession::askRoomInfo(bool thenFetch)
{
    // One room info wait per tile: what is asked for while this tile's wait is in line or in
    // progress is folded into it.
    m_fetchAfterRoomInfo = m_fetchAfterRoomInfo || thenFetch;
    if (m_roomInfoPending) {
        m_reloadAgain = true;
        return;
    }
    m_roomInfoPending = true;
    service::WaitQueue::gui().runHeld(this, [this](std::function<void()> done) { roomInfoTurn(std::move(done)); });
}

void RoomSession::roomInfoTurn(std::function<void()> done)
{
    // What was asked for while in line is covered: the request is for the room shown now.
    m_reloadAgain = false;
    if (!hasRoom()) {
        m_roomInfoPending = false;
        m_fetchAfterRoomInfo = false;
        done();
        return; // emptied while in line
    }
    m_endRoomInfoTurn = std::move(done);
    // Every request of the question (getInfoByRoom, or get_info and Master/info where today's
    // service refuses that) may pause for the GUI thread's bound as before, and the whole of it
    // has a bound of its own; on any failure the tile keeps what it showed and knew before.
    auto* ask
        = new service::RoomInfoAsk(m_roomID.text(), service::kGuiTimeoutMs, kRoomInfoWholeMs, kRoomInfoMaxBytes, this);
    m_roomInfoAsk = ask;
    const quint64 stopsBefore = m_stops;
    connect(ask, &QThread::finished, this, [this, ask, stopsBefore] { roomInfoAnswered(ask, stopsBefore); });
    ask->start();
}

void RoomSession::dropStaleRoomInfo()
{
    if (m_roomInfoAsk && m_roomInfoAsk->roomId() != m_roomID.text())
        m_roomInfoAsk->stop();
}

void RoomSession::roomInfoAnswered(service::RoomInfoAsk* ask, quint64 stopsBefore)
{
    const QString room = ask->roomId();
    const std::optional<service::RoomInfo> info = ask->info();
    const QString error = ask->error();
    ask->deleteLater();
    m_roomInfoAsk = nullptr;
    // Once the answer is handled the next question in line may go to the service; it starts
    // from the event loop, and one asked for while handling this one lines up behind it.
    const auto endTurn = qScopeGuard([this] {
        if (m_endRoomInfoTurn)
            std::exchange(m_endRoomInfoTurn, nullptr)();
    });

    m_roomInfoPending = false;
    const bool thenFetch = std::exchange(m_fetchAfterRoomInfo, false);
    if (m_roomID.text() != room || m_stops != stopsBefore) {
        // The tile was emptied or given another room meanwhile: this answer is about a room it
        // no longer shows. A reload asked for meanwhile asks again, for the room shown now.
        if (std::exchange(m_reloadAgain, false) && hasRoom())
            askRoomInfo(thenFetch);
        return;
    }
    m_reloadAgain = false;
    showRoomInfo(info, error);
    if (!thenFetch)
        return;
    if (m_liveStatus == 1)
        startFetching();
    else
        setState(State::NotLive);
}

void RoomSession::startFetching()
{
    m_fillProgress.restart(m_fetcher->piecesWritten);
    const int asked = m_quality.isAutomatic() ? autoChoice() : m_quality.code();
    // On "自动" the labels name the quality chosen.
    if (std::exchange(m_askedQuality, asked) != asked && m_quality.isAutomatic())
        emit labelsChanged();
    m_autoPacer->streamStarted();
    m_pictureLook->stop();
    m_fetcher->fetch(m_roomID.text(), m_askedQuality, m_watchdogMs);
    m_checkPlaying->start(m_watchdogMs);
    setState(State::Loading);
}

void RoomSession::showRoomInfo(const std::optional<service::RoomInfo>& info, const QString& error)
{
    if (!info) {
        service::report(service::Severity::Handled, QStringLiteral("room info %1: %2").arg(m_roomID.text(), error));
        return;
    }
    switch (info->kind) {
    case service::RoomInfo::Kind::Encrypted:
        m_title = QStringLiteral("房间已加密");
        m_uname = QStringLiteral("房号: %1").arg(m_roomID.text());
        break;
    case service::RoomInfo::Kind::Missing:
        m_title = QStringLiteral("房间好像不见了-_-？");
        m_uname = kNoName;
        break;
    case service::RoomInfo::Kind::Found:
        m_liveStatus = info->liveStatus;
        m_title = info->title;
        // Empty when today's service did not tell the streamer's name: the room number stands in.
        m_uname = info->uname.isEmpty() ? QStringLiteral("房号: %1").arg(m_roomID.text()) : info->uname;
        if (m_liveStatus != 1)
            m_uname.prepend(QStringLiteral("（未开播）"));
        break;
    }
    refreshLabels();
}

void RoomSession::setMedia(const QString& cacheName)
{
    // The fetcher hands the file over through a queued signal: if the tile was stopped,
    // paused with its download or moved on to another run meanwhile, the file is no longer
    // wanted, and playing it would bring back what the user just stopped.
    if (!hasRoom() || !m_fetcher->wanted())
        return;
    m_cacheName = cacheName;
    m_fillProgress.handedOver();
    emit playingShown(true);

    m_danmakuRoom = m_roomID.text();
    m_danmakuName = m_uname;
    m_forwardComments = true;
    // Joined before the previous feed is left: a new stream of the same room keeps the room's
    // connection, and one of another room ends the old room's unless someone else listens.
    std::unique_ptr<danmaku::RoomFeed> feed = danmaku::RoomFeeds::ofRun().subscribe(m_roomID.text());
    connect(feed.get(), &danmaku::RoomFeed::comment, this, &RoomSession::commentArrived);
    connect(feed.get(), &danmaku::RoomFeed::superChat, this, [this](const QString&, const danmaku::SuperChat& chat) {
        if (m_forwardComments)
            emit superChat(chat);
    });
    connect(feed.get(), &danmaku::RoomFeed::superChatRemoved, this, [this](const QString&, qint64 id) {
        if (m_forwardComments)
            emit superChatRemoved(id);
    });
    m_feed = std::move(feed);

    if (m_surfaceWindow)
        m_player->bindWindow(m_surfaceWindow());
    GetMediaURL* fetcher = m_fetcher;
    m_player->openCache(cacheName, m_hardwareDecode, [fetcher] { return fetcher->fetching(); });
    m_player->setAudioChannel(m_audioChannel);
    m_player->play();
    setState(State::Playing);
    if (m_quality.isAutomatic())
        m_pictureLook->start();
    emit streamStarted();
}

void RoomSession::commentArrived(const QString& roomId, const danmaku::Comment& comment)
{
    if (!m_forwardComments)
        return;
    emit this->comment(roomId, roomId == m_danmakuRoom ? m_danmakuName : m_uname, comment.text);
}

void RoomSession::takeReceivedQuality(const QString& room, int quality, const QList<int>& accepted)
{
    // A run of a room this tile no longer shows tells nothing about what it shows now.
    if (room != m_roomID.text())
        return;
    const service::Quality less = service::Quality::ofCode(quality < m_askedQuality ? quality : 0);
    RoomQualities::ofRun().learnReceived(room, m_askedQuality, quality, accepted);
    if (std::exchange(m_receivedQuality, less) != less)
        emit labelsChanged();
}

void RoomSession::mediaStop()
{
    m_roomID = {};
    m_receivedQuality = {};
    ++m_stops;
    // An answer that outlived the stop would be dropped: it is not waited for either.
    if (m_roomInfoAsk)
        m_roomInfoAsk->stop();
    m_shownTitle = kNoTitle;
    m_shownName = kNoName;
    emit labelsChanged();
    m_player->stop();
    emit playingShown(false);
    emit deleteMedia(m_id);
    m_forwardComments = false;
    stopDownload();
    stopDanmaku();
    setState(State::Empty);
}

void RoomSession::holdRoom(const service::RoomId& room)
{
    m_roomID = room;
    dropStaleRoomInfo();
    stopDownload();
    m_player->stop();
    emit playingShown(false);
    m_forwardComments = false;
    stopDanmaku();
    setState(hasRoom() ? State::Held : State::Empty);
    setTitle();
}

void RoomSession::takeRoom(const service::RoomId& room)
{
    if (room != m_roomID)
        m_receivedQuality = {}; // told again by the new room's first run
    m_roomID = room;
    dropStaleRoomInfo();
    mediaReload();
}

void RoomSession::takeRoom(const service::RoomId& room, service::Quality quality)
{
    m_quality = quality;
    takeRoom(room);
}

void RoomSession::placeRoom(const service::RoomId& room)
{
    m_roomID = room;
    dropStaleRoomInfo();
    if (hasRoom() && m_state == State::Empty)
        setState(State::Held);
}

void RoomSession::mediaPlay(PlayCommand command, bool stopDownloadToo)
{
    const bool pause = command == PlayCommand::Pause
        || (command == PlayCommand::Toggle && m_player->state() == Playback::State::Playing);
    if (pause) {
        m_player->pause();
        m_userPause = true;
    } else {
        m_player->play();
        m_userPause = false;
    }
    emit playingShown(!pause);
    if (stopDownloadToo)
        stopDownload();
}

void RoomSession::mediaMute(Sound wanted, bool emitSignal)
{
    const bool sound = wanted == Sound::On || (wanted == Sound::Toggle && m_player->mute() != 0);
    m_player->setMute(!sound);
    emit soundShown(!sound);
    if (emitSignal)
        emit mutedChanged(m_id, m_player->mute());
}

void RoomSession::setVolume(int value)
{
    takeVolume(value);
    emit volumeChanged(m_id, value);
}

void RoomSession::takeVolume(int value)
{
    m_volume = value;
    applyVolume();
    emit volumeShown(value);
}

void RoomSession::applyVolume()
{
    // Truncated toward zero; with amplification the number may pass 100.
    m_player->setVolume(static_cast<int>(m_volume * m_volumeAmplify));
}

void RoomSession::amplify(double factor)
{
    m_volumeAmplify = factor;
}

void RoomSession::takeStoredSettings(const StoredSettings& settings)
{
    mediaMute(settings.muted, false);
    m_volume = settings.volume;
    emit volumeShown(settings.volume);
    m_quality = settings.quality;
    m_audioChannel = settings.audioChannel;
    m_hardwareDecode = settings.hardwareDecode;
}

void RoomSession::takeAudioChannel(int channel)
{
    m_audioChannel = channel;
    m_player->setAudioChannel(channel);
}

void RoomSession::chooseAudioChannel(int channel)
{
    emit changeAudioChannel(m_id, channel);
    takeAudioChannel(channel);
}

void RoomSession::takeQuality(service::Quality quality)
{
    m_quality = quality;
    m_receivedQuality = {}; // told again by the next run
    mediaReload();
}

void RoomSession::chooseQuality(service::Quality quality)
{
    emit changeQuality(m_id, quality);
    takeQuality(quality);
}

void RoomSession::takeHardwareDecode(bool hardware)
{
    m_hardwareDecode = hardware;
}

void RoomSession::renumber(int id)
{
    m_id = id;
}

void RoomSession::setSurfaceHeight(int devicePixels)
{
    if (std::exchange(m_surfaceHeight, devicePixels) != devicePixels && m_quality.isAutomatic())
        m_autoPacer->sizeChanged();
}

void RoomSession::setAutoQualityTimingForTest(int settleMs, int minGapMs)
{
    m_autoPacer->setTimingForTest(settleMs, minGapMs);
}

int RoomSession::autoChoice() const
{
    return chooseAutoQuality(
        m_roomID.text(), m_surfaceHeight > 0 ? m_surfaceHeight : kUnknownSurfaceHeight, RoomQualities::ofRun());
}

void RoomSession::lookForFirstPicture()
{
    const QSize size = m_player->videoSize();
    if (!m_quality.isAutomatic() || m_state != State::Playing) {
        m_pictureLook->stop();
        return;
    }
    if (size.isEmpty())
        return;
    m_pictureLook->stop();
    // The picture is of the quality the service gave, which may be less than the one asked.
    const int played = m_receivedQuality.isCode() ? m_receivedQuality.code() : m_askedQuality;
    RoomQualities::ofRun().learnHeight(m_roomID.text(), played, size.height());
    m_autoPacer->firstPictureCame();
}

void RoomSession::chooseAgain()
{
    if (!m_quality.isAutomatic() || m_state != State::Playing || m_userPause)
        return;
    // A quality the service capped plays what it gave: that is what the choice is held to.
    const int playing = m_receivedQuality.isCode() ? m_receivedQuality.code() : m_askedQuality;
    if (autoChoice() == playing)
        return;
    m_autoPacer->moved();
    mediaReload();
}

void RoomSession::checkPlayStatus()
{
    if (m_player->isPlaying() || !m_shown || m_liveStatus == 0 || m_userPause)
        return;
    // A download still bringing its first data toward the start threshold is left to it, and
    // a player still opening the file it was handed is left to start: a reload would only
    // begin both from zero again.
    const Playback::State state = m_player->state();
    const bool starting = state == Playback::State::Opening || state == Playback::State::Buffering;
    if (m_fillProgress.stillFilling(m_fetcher->piecesWritten, starting))
        return;
    mediaReload();
}

} // namespace player
