#include "player/VideoWidget.h"

#include "danmaku/OverlayController.h"
#include "danmaku/Slider.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/remoteThread.h"
#include "player/DropPayload.h"
#include "player/ExportCache.h"
#include "player/ExportTip.h"
#include "player/GetMediaURL.h"
#include "player/Prompts.h"
#include "player/PushButton.h"
#include "player/TileMenu.h"
#include "player/VideoFrame.h"
#include "player/VlcPlayback.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Report.h"
#include "service/ServiceSession.h"
#include "service/WaitQueue.h"

#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <utility>

namespace player {

namespace {

constexpr int kWatchdogMs = 3000;
constexpr int kTopLabelLength = 20;

VideoWidget::PlaybackFactory& playbackFactory()
{
    static VideoWidget::PlaybackFactory factory;
    return factory;
}

std::unique_ptr<Playback> makePlayback()
{
    if (playbackFactory())
        return playbackFactory()();
    return std::make_unique<VlcPlayback>();
}

// The first n characters of text, counting a character outside the basic plane as one, so
// that a cut never splits an emoji in a title.
QString firstCharacters(const QString& text, int n)
{
    int units = 0;
    for (int chars = 0; chars < n && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

// The name the save dialog proposes for an export: "<streamer>_<title>". Both come from the
// live service, so what a file name cannot hold, or what would lead into another folder, is
// replaced.
QString exportFileName(const QString& uname, const QString& title)
{
    QString name = QStringLiteral("%1_%2").arg(uname, title);
    for (QChar& c : name)
        if (c < QLatin1Char(' ') || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name;
}

} // namespace

void VideoWidget::setPlaybackFactory(PlaybackFactory factory)
{
    playbackFactory() = std::move(factory);
}

QString VideoWidget::topLabelText(int id, const QString& title)
{
    return firstCharacters(QStringLiteral("    窗口%1  %2").arg(QString::number(id + 1), title), kTopLabelLength);
}

VideoWidget::VideoWidget(int id, int volume, const QString& cacheFolder, bool top, const QString& title,
    const QSize& resize, danmaku::TextSetting* textSetting, QWidget* parent)
    : QFrame(parent)
    , id(id)
    , volume(volume)
    , top(top)
    , textSetting(textSetting ? *textSetting : ownTextSetting)
    , overlay(new danmaku::OverlayController(this, this->textSetting))
    , textBrowser(overlay->textBrowser)
    , textPosDelta(overlay->textPosDelta)
    , moveTimer(overlay->moveTimer)
{
    setAcceptDrops(true);
    setFrameShape(QFrame::Box);
    setObjectName(QStringLiteral("video"));
    if (!top) {
        setStyleSheet(QStringLiteral("#video{border-width:1px;border-style:solid;border-color:gray}"));
    } else {
        setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
        setWindowFlag(Qt::WindowStaysOnTopHint);
        setWindowTitle(QStringLiteral("%1 %2").arg(title, QString::number(id + 1 - 9)));
        if (resize.isValid())
            this->resize(resize);
    }

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    connect(overlay, &danmaku::OverlayController::setDanmu, this, &VideoWidget::setDanmu);
    // Read at the time of the comment: an exchange renumbers the tile.
    connect(overlay, &danmaku::OverlayController::translationRouted, this,
        [this](const QString& comment) { emit translation(this->id, roomID, uname, comment); });
    // Hidden explicitly: a window child that was never hidden counts as shown once the tile
    // is shown, and the "弹" button would then hide an overlay nobody sees.
    textBrowser->hide();

    videoFrame = new VideoFrame(this);
    layout->addWidget(videoFrame, 0, 0, 12, 12);
    overlay->setVideoSurface(videoFrame);
    connect(videoFrame, &VideoFrame::rightClicked, this, &VideoWidget::rightMouseClicked);
    connect(videoFrame, &VideoFrame::leftClicked, this, &VideoWidget::leftMouseClicked);
    connect(videoFrame, &VideoFrame::doubleClicked, this, &VideoWidget::doubleClick);

    player = makePlayback();
    player->bindWindow(videoFrame->winId());

    const QStyle* look = style();

    topLabel = new QLabel(this);
    topLabel->setObjectName(QStringLiteral("frame"));
    topLabel->setFixedHeight(30);
    topLabel->setStyleSheet(QStringLiteral("background-color:#293038"));
    topLabel->setFont(QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold));
    // Titles and names come from the live service: show them as they are, never as markup.
    topLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(topLabel, 0, 0, 1, 12);
    topLabel->hide();

    frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(QStringLiteral("background-color:#293038"));
    frame->setFixedHeight(50);
    layout->addWidget(frame, 11, 0, 1, 12);
    auto* controls = new QHBoxLayout(frame);
    controls->setContentsMargins(0, 0, 0, 0);
    frame->hide();

    titleLabel = new QLabel(frame);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setMaximumWidth(150);
    titleLabel->setStyleSheet(QStringLiteral("background-color:#00000000"));
    titleLabel->setTextFormat(Qt::PlainText);
    controls->addWidget(titleLabel);
    setTitle();

    play = new PushButton(look->standardIcon(QStyle::SP_MediaPause), QString(), frame);
    play->setObjectName(QStringLiteral("play"));
    connect(play, &QPushButton::clicked, this, [this] { mediaPlay(); });
    controls->addWidget(play);

    reload = new PushButton(look->standardIcon(QStyle::SP_BrowserReload), QString(), frame);
    reload->setObjectName(QStringLiteral("reload"));
    connect(reload, &QPushButton::clicked, this, &VideoWidget::mediaReload);
    controls->addWidget(reload);

    volumeButton = new PushButton(look->standardIcon(QStyle::SP_MediaVolume), QString(), frame);
    volumeButton->setObjectName(QStringLiteral("volumeButton"));
    connect(volumeButton, &QPushButton::clicked, this, [this] { mediaMute(); });
    controls->addWidget(volumeButton);

    slider = new danmaku::Slider(100, frame);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setStyleSheet(QStringLiteral("background-color:#00000000"));
    connect(slider, &danmaku::Slider::value, this, &VideoWidget::setVolume);
    controls->addWidget(slider);

    danmuButton = new PushButton(QIcon(), QStringLiteral("弹"), frame);
    danmuButton->setObjectName(QStringLiteral("danmuButton"));
    connect(danmuButton, &QPushButton::clicked, overlay, &danmaku::OverlayController::showDanmu);
    controls->addWidget(danmuButton);

    stop = new PushButton(look->standardIcon(QStyle::SP_DialogCancelButton), QString(), frame);
    stop->setObjectName(QStringLiteral("stop"));
    connect(stop, &QPushButton::clicked, this, &VideoWidget::mediaStop);
    controls->addWidget(stop);

    getMediaURL = new GetMediaURL(id, cacheFolder, this);
    connect(getMediaURL, &GetMediaURL::cacheName, this, &VideoWidget::setMedia);
    connect(getMediaURL, &GetMediaURL::downloadError, this, &VideoWidget::mediaReload);

    danmu = new danmaku::remoteThread(QStringLiteral("0"), this);

    moveTimer.start(danmaku::OverlayController::kPlacementInterval);

    checkPlaying = new QTimer(this);
    connect(checkPlaying, &QTimer::timeout, this, &VideoWidget::checkPlayStatus);

    exportCache = new ExportCache(this);
    connect(exportCache, &ExportCache::finish, this, &VideoWidget::exportFinish);
    exportTip = std::make_unique<ExportTip>();
}

VideoWidget::~VideoWidget()
{
    // The player's reader asks the fetcher whether the download runs: the player goes
    // first, then the threads are ended before their objects are.
    player.reset();
    getMediaURL->recordToken = false;
    stopDanmaku();
}

void VideoWidget::stopDownload()
{
    getMediaURL->recordToken = false;
    getMediaURL->checkTimer->stop();
    checkPlaying->stop();
}

void VideoWidget::refreshLabels()
{
    topLabel->setText(topLabelText(id, title));
    titleLabel->setText(uname);
    emit labelsChanged();
}

void VideoWidget::stopDanmaku()
{
    danmu->stop();
    danmu->wait();
}

void VideoWidget::mediaReload()
{
    danmu->endReconnection();
    stopDownload();
    player->stop();
    if (roomID == QLatin1String("0")) {
        mediaStop();
        return;
    }
    askRoomInfo(true);
}

void VideoWidget::setTitle()
{
    if (roomID == QLatin1String("0")) {
        title = QStringLiteral("未定义的直播间");
        uname = QStringLiteral("未定义");
        refreshLabels();
        return;
    }
    askRoomInfo(false);
}

void VideoWidget::askRoomInfo(bool thenFetch)
{
    // One room info wait per tile: what is asked for while this tile's wait is in line or in
    // progress is folded into it.
    fetchAfterRoomInfo = fetchAfterRoomInfo || thenFetch;
    if (roomInfoPending) {
        reloadAgain = true;
        return;
    }
    roomInfoPending = true;
    service::WaitQueue::gui().run(this, [this] { roomInfoTurn(); });
}

void VideoWidget::roomInfoTurn()
{
    // What was asked for while in line is covered: the request is for the room shown now.
    reloadAgain = false;
    if (roomID == QLatin1String("0")) {
        roomInfoPending = false;
        fetchAfterRoomInfo = false;
        return; // emptied while in line
    }
    const QString room = roomID;
    const quint64 stopsBefore = stops;

    // The wait holds back the user's input, so the answer may pause for at most the GUI
    // thread's bound; on any failure the tile keeps what it showed and knew before.
    const service::HttpResult answer
        = service::ServiceSession::instance().apiGet(service::getInfoByRoomUrl(room), service::kGuiTimeoutMs);

    roomInfoPending = false;
    const bool thenFetch = std::exchange(fetchAfterRoomInfo, false);
    if (roomID != room || stops != stopsBefore) {
        // The tile was emptied or given another room meanwhile: this answer is about a room it
        // no longer shows. A reload asked for meanwhile asks again, for the room shown now.
        if (std::exchange(reloadAgain, false) && roomID != QLatin1String("0"))
            askRoomInfo(thenFetch);
        return;
    }
    reloadAgain = false;
    showRoomInfo(answer);
    if (thenFetch && liveStatus == 1) {
        fillProgress.restart(getMediaURL->piecesWritten);
        getMediaURL->setConfig(roomID, quality);
        getMediaURL->startFetch();
        getMediaURL->checkTimer->start(kWatchdogMs);
        checkPlaying->start(kWatchdogMs);
    }
}

void VideoWidget::showRoomInfo(const service::HttpResult& answer)
{
    if (!answer.ok) {
        service::report(service::Severity::Handled, QStringLiteral("room info %1: %2").arg(roomID, answer.error));
        return;
    }
    QString error;
    const std::optional<service::RoomInfo> info = service::readRoomInfo(answer.body, &error);
    if (!info) {
        service::report(service::Severity::Handled, QStringLiteral("room info %1: %2").arg(roomID, error));
        return;
    }
    switch (info->kind) {
    case service::RoomInfo::Kind::Encrypted:
        title = QStringLiteral("房间已加密");
        uname = QStringLiteral("房号: %1").arg(roomID);
        break;
    case service::RoomInfo::Kind::Missing:
        title = QStringLiteral("房间好像不见了-_-？");
        uname = QStringLiteral("未定义");
        break;
    case service::RoomInfo::Kind::Found:
        liveStatus = info->liveStatus;
        title = info->title;
        uname = info->uname;
        if (liveStatus != 1)
            uname.prepend(QStringLiteral("（未开播）"));
        break;
    }
    refreshLabels();
}

void VideoWidget::setMedia(const QString& cacheName)
{
    // The fetcher hands the file over through a queued signal: if the tile was stopped,
    // paused with its download or moved on to another run meanwhile, the file is no longer
    // wanted, and playing it would bring back what the user just stopped.
    if (roomID == QLatin1String("0") || !getMediaURL->recordToken)
        return;
    this->cacheName = cacheName;
    fillProgress.handedOver();
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPause));

    danmu->setRoomID(roomID);
    disconnect(danmu, &danmaku::remoteThread::message, overlay, &danmaku::OverlayController::playDanmu);
    connect(danmu, &danmaku::remoteThread::message, overlay, &danmaku::OverlayController::playDanmu);
    stopDanmaku();
    danmu->start();

    // The tile may have been laid into another window since it was made; its surface's
    // native window is asked for afresh so the picture goes where the tile now is.
    player->bindWindow(videoFrame->winId());
    GetMediaURL* fetcher = getMediaURL;
    player->openCache(
        cacheName, hardwareDecode, [fetcher] { return fetcher->recordToken.load() && fetcher->isRunning(); });
    player->setAudioChannel(audioChannel);
    player->play();

    overlay->startPlacement();
}

void VideoWidget::mediaStop()
{
    roomID = QStringLiteral("0");
    ++stops;
    topLabel->setText(topLabelText(id, QStringLiteral("未定义的直播间")));
    titleLabel->setText(QStringLiteral("未定义"));
    emit labelsChanged();
    player->stop();
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    emit deleteMedia(id);
    disconnect(danmu, &danmaku::remoteThread::message, overlay, &danmaku::OverlayController::playDanmu);
    stopDownload();
    stopDanmaku();
}

void VideoWidget::holdRoom(const QString& room)
{
    roomID = room;
    stopDownload();
    player->stop();
    play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    disconnect(danmu, &danmaku::remoteThread::message, overlay, &danmaku::OverlayController::playDanmu);
    stopDanmaku();
    setTitle();
}

void VideoWidget::mediaPlay(int force, bool stopDownloadToo)
{
    const bool pause = force == 1 || (force != 2 && player->state() == Playback::State::Playing);
    if (pause) {
        player->pause();
        userPause = true;
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    } else {
        player->play();
        userPause = false;
        play->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    }
    if (stopDownloadToo)
        stopDownload();
}

void VideoWidget::mediaMute(int force, bool emitSignal)
{
    const bool sound = force == 1 || (force != 2 && player->mute() != 0);
    player->setMute(!sound);
    volumeButton->setIcon(style()->standardIcon(sound ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
    if (emitSignal)
        emit mutedChanged(id, player->mute());
}

void VideoWidget::setVolume(int value)
{
    takeVolume(value);
    emit volumeChanged(id, value);
}

void VideoWidget::takeVolume(int value)
{
    volume = value;
    applyVolume();
    slider->setValue(value);
}

void VideoWidget::applyVolume()
{
    // Truncated toward zero; with amplification the number may pass 100.
    player->setVolume(static_cast<int>(volume * volumeAmplify));
}

void VideoWidget::takeStoredSettings(const StoredSettings& settings)
{
    mediaMute(settings.muted, false);
    volume = settings.volume;
    slider->setValue(settings.volume);
    quality = settings.quality;
    audioChannel = settings.audioChannel;
    hardwareDecode = settings.hardwareDecode;
}

void VideoWidget::takeAudioChannel(int channel)
{
    audioChannel = channel;
    player->setAudioChannel(channel);
}

void VideoWidget::hideLabels()
{
    topLabel->hide();
    frame->hide();
}

void VideoWidget::checkPlayStatus()
{
    if (player->isPlaying() || isHidden() || liveStatus == 0 || userPause)
        return;
    // A download still bringing its first data toward the start threshold is left to it: a
    // reload would only start it from zero again.
    if (fillProgress.stillFilling(getMediaURL->piecesWritten))
        return;
    mediaReload();
}

void VideoWidget::enterEvent(QEvent* event)
{
    hoverToken = true;
    topLabel->show();
    frame->show();
    QFrame::enterEvent(event);
}

void VideoWidget::leaveEvent(QEvent* event)
{
    hoverToken = false;
    topLabel->hide();
    frame->hide();
    QFrame::leaveEvent(event);
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    overlay->tileResized();
}

void VideoWidget::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    overlay->tileMoved();
}

void VideoWidget::leftMouseClicked()
{
    // The drag runs in the toolkit's own loop until the button is released; released over
    // this tile, it is dropped on the tile itself and changes nothing.
    QPointer<QDrag> drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(exchangeDropText(id, roomID));
    drag->setMimeData(data);
    drag->exec();
    if (drag)
        drag->deleteLater();
}

// Every drag is welcome, whatever it carries; the drop decides what it means.
void VideoWidget::dragEnterEvent(QDragEnterEvent* event)
{
    event->accept();
}

void VideoWidget::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
}

void VideoWidget::dropEvent(QDropEvent* event)
{
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    const DropRequest request = readDropText(text);
    switch (request.kind) {
    case DropRequest::Kind::TakeRoom:
        emit addMedia(id, request.roomID);
        takeRoom(request.roomID);
        textBrowser->clearPanes();
        break;
    case DropRequest::Kind::Exchange:
        if (request.sourceID != id)
            emit exchangeMedia(request.sourceID, request.roomID, id, roomID);
        break;
    case DropRequest::Kind::Nothing:
        break;
    }
    event->accept();
}

void VideoWidget::doubleClick()
{
    if (top)
        return;
    emit popWindow(id, roomID, quality, true);
    mediaPlay(1, true);
}

void VideoWidget::rightMouseClicked(QMouseEvent* event)
{
    TileMenu::Current current;
    current.floating = top;
    current.quality = quality;
    current.audioChannel = audioChannel;
    current.volumeAmplify = volumeAmplify;
    current.opacity = opacity;
    current.fullScreen = isFullScreen();
    TileMenu menu(current, this);
    connect(&menu, &TileMenu::exportCacheChosen, this, &VideoWidget::exportCacheFile);
    connect(&menu, &TileMenu::openRoomChosen, this, &VideoWidget::openRoomPage);
    connect(&menu, &TileMenu::qualityChosen, this, &VideoWidget::chooseQuality);
    connect(&menu, &TileMenu::audioChannelChosen, this, &VideoWidget::chooseAudioChannel);
    connect(&menu, &TileMenu::volumeAmplifyChosen, this, [this](double factor) { volumeAmplify = factor; });
    connect(&menu, &TileMenu::popOutChosen, this, &VideoWidget::popOutFromMenu);
    connect(&menu, &TileMenu::opacityChosen, this, &VideoWidget::setOpacityPercent);
    connect(&menu, &TileMenu::fullScreenChosen, this, [this](bool on) { on ? showFullScreen() : showNormal(); });
    connect(&menu, &TileMenu::exitChosen, this, &VideoWidget::leaveFloatingWindow);
    menu.exec(event->globalPos());
}

void VideoWidget::chooseQuality(int code)
{
    emit changeQuality(id, code);
    quality = code;
    mediaReload();
}

void VideoWidget::chooseAudioChannel(int mode)
{
    emit changeAudioChannel(id, mode);
    player->setAudioChannel(mode);
    audioChannel = mode;
}

void VideoWidget::popOutFromMenu()
{
    emit popWindow(id, roomID, quality, false);
    mediaPlay(1, true);
}

void VideoWidget::setOpacityPercent(int percent)
{
    setWindowOpacity(percent / 100.0);
    opacity = percent;
}

void VideoWidget::leaveFloatingWindow()
{
    hide();
    mediaStop();
    textBrowser->hide();
}

void VideoWidget::openRoomPage()
{
    if (roomID != QLatin1String("0"))
        QDesktopServices::openUrl(service::roomPageUrl(roomID));
}

void VideoWidget::exportCacheFile()
{
    if (cacheName.isEmpty() || !QFileInfo::exists(cacheName)) {
        Prompts::information(this, QStringLiteral("导出失败"), QStringLiteral("未检测到有效缓存\n%1").arg(cacheName));
        return;
    }
    const QString path = Prompts::saveFileName(
        this, QStringLiteral("选择保存路径"), exportFileName(uname, title), QStringLiteral("*.flv"));
    if (path.isEmpty())
        return;
    // While an earlier copy still runs, this export is dropped: the tip shows the newer path
    // and the report at the end names the file that copy wrote.
    exportCache->setArgs(cacheName, path);
    exportCache->start();
    exportTip->setWindowTitle(QStringLiteral("导出缓存至%1").arg(path));
    exportTip->hide();
    exportTip->show();
}

void VideoWidget::exportFinish(bool success, const QString& destination)
{
    exportTip->hide();
    Prompts::information(this, success ? QStringLiteral("导出完成") : QStringLiteral("导出失败"), destination);
}

void VideoWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        if (top && isFullScreen())
            showNormal();
        else
            emit fullScreenKey();
        break;
    case Qt::Key_H:
        emit hideBarKey();
        break;
    case Qt::Key_F:
        emit fullScreenKey();
        break;
    case Qt::Key_M:
        emit muteExceptKey();
        break;
    case Qt::Key_T:
        // The merged translations belong to the main window: only grid tiles ask for them.
        if (top) {
            QFrame::keyPressEvent(event);
            return;
        }
        emit translationFeedKey();
        break;
    default:
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

void VideoWidget::takeRoom(const QString& room)
{
    roomID = room;
    mediaReload();
}

void VideoWidget::takeId(int newId)
{
    const QString from = QStringLiteral("窗口%1").arg(id + 1);
    const QString to = QStringLiteral("窗口%1").arg(newId + 1);
    topLabel->setText(topLabel->text().replace(from, to));
    id = newId;
}

void VideoWidget::popOut(const QString& room, int quality, bool maximised)
{
    roomID = room;
    this->quality = quality;
    resize(1280, 720);
    show();
    textBrowser->show();
    if (maximised)
        showMaximized();
    mediaReload();
}

} // namespace player
