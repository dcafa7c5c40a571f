/*
 * Builds and runs a player tile. The constructor creates the room session, the comment overlay and
 * the video surface, lays the hidden top label and control frame over the surface, then connects
 * the session's signals to the labels, buttons and overlay. From then on the session decides what
 * the tile shows, while the tile turns mouse, drag-and-drop and key input into session calls or
 * signals for the main window. Hover state lives in m_hoverToken, set by Qt's enter and leave
 * events and by trackPointer, so the labels show and hide once per crossing. Drops carry text read
 * by readDropText: a room to take, or another tile's id and room to swap with.
 */
#include "player/VideoWidget.h"

#include "danmaku/OverlayController.h"
#include "player/AutoQuality.h"
#include "player/DropPayload.h"
#include "player/ExportCache.h"
#include "player/ExportTip.h"
#include "player/RoomSession.h"
#include "player/TileMenu.h"
#include "player/VideoFrame.h"
#include "player/WebPage.h"
#include "service/FileNames.h"
#include "service/LiveApi.h"
#include "widgets/Prompts.h"
#include "widgets/PushButton.h"
#include "widgets/Slider.h"

#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QPointer>
#include <QStyle>

namespace player {

namespace {

// Counted in characters as firstCharacters counts them, not in UTF-16 units.
constexpr int kTopLabelLength = 20;

// The first n characters of text, counting a character outside the basic plane as one, so
// that a cut never splits an emoji in a title.
QString firstCharacters(const QString& text, int n)
{
    int units = 0;
    // Each step moves one character on: two units for a high surrogate that has its partner, one
    // otherwise. For "ab😀c" and n = 3 the units go 1, 2, 4, and the cut keeps "ab😀"; a lone high
    // surrogate at the end counts as one.
    for (int chars = 0; chars < n && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()) ? 2 : 1;
    return text.left(units);
}

} // namespace

QString VideoWidget::topLabelText(
    int id, const QString& title, service::Quality receivedQuality, service::Quality autoChoice)
{
    // Without a received or an automatic quality the title is shown bare.
    QString shown = title;
    // On automatic quality the tag shows what arrived, falling back to the quality chosen while
    // nothing has been received yet.
    if (autoChoice.isCode())
        shown = QStringLiteral("[自动·%1] %2")
                    .arg((receivedQuality.isCode() ? receivedQuality : autoChoice).name(), title);
    else if (receivedQuality.isCode())
        shown = QStringLiteral("[%1] %2").arg(receivedQuality.name(), title);
    // For a one-digit number the prefix takes 9 characters (four spaces, 窗口, the digit, two
    // spaces), leaving 11 of the 20 for the title; id 0 and title "T" give "    窗口1  T".
    return firstCharacters(QStringLiteral("    窗口%1  %2").arg(QString::number(id + 1), shown), kTopLabelLength);
}

VideoWidget::VideoWidget(int id, int volume, const QString& cacheFolder, bool floating, const QString& title,
    const QSize& resize, const danmaku::TextSetting& textSetting, QWidget* parent)
    : QFrame(parent)
    , m_floating(floating)
    , m_session(new RoomSession(id, volume, cacheFolder, this))
{
    setAcceptDrops(true);
    setFrameShape(QFrame::Box);
    setObjectName(QStringLiteral("video"));
    // Grid tiles get a thin gray border; floating tiles become top-level windows that keep only
    // the minimise and maximise buttons and stay on top.
    if (!floating) {
        setStyleSheet(QStringLiteral("#video{border-width:1px;border-style:solid;border-color:gray}"));
    } else {
        setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
        setWindowFlag(Qt::WindowStaysOnTopHint);
        // Floating windows are numbered from 1: id 9 gives "<title> 1".
        setWindowTitle(QStringLiteral("%1 %2").arg(title, QString::number(id + 1 - 9)));
        if (resize.isValid())
            this->resize(resize);
    }

    // One grid of 12 × 12 cells: the surface fills all of it, and buildControls later puts the top
    // label in row 0 and the control frame in row 11 over it.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The overlay must exist before the surface, since setVideoSurface hands it the surface it
    // follows.
    m_overlay = new danmaku::OverlayController(this, textSetting);
    connect(m_overlay, &danmaku::OverlayController::settingChanged, this, &VideoWidget::overlaySettingChanged);

    m_videoFrame = new VideoFrame(this);
    layout->addWidget(m_videoFrame, 0, 0, 12, 12);
    m_overlay->setVideoSurface(m_videoFrame);
    connect(m_videoFrame, &VideoFrame::rightClicked, this, &VideoWidget::rightMouseClicked);
    connect(m_videoFrame, &VideoFrame::dragStarted, this, &VideoWidget::leftMouseClicked);
    connect(m_videoFrame, &VideoFrame::doubleClicked, this, &VideoWidget::doubleClick);
    // The window id is only asked for when the session needs it, through this callback; it is not
    // taken here.
    m_session->setSurface([surface = m_videoFrame] { return surface->winId(); });

    // Controls come before the wiring, because the session's connections write into the labels and
    // buttons that buildControls creates.
    buildControls();
    wireSession();
    // Tells the session from the start whether the tile is shown; setVisible keeps it informed
    // afterwards.
    m_session->setShown(!isHidden());
    m_session->setTitle();

    m_exportCache = new ExportCache(this);
    connect(m_exportCache, &ExportCache::finish, this, &VideoWidget::exportFinish);
    m_exportTip = std::make_unique<ExportTip>();
}

VideoWidget::~VideoWidget() = default;

void VideoWidget::buildControls()
{
    // Relies on the constructor having installed the QGridLayout before this runs.
    auto* layout = static_cast<QGridLayout*>(this->layout());
    const QStyle* look = style();

    m_topLabel = new QLabel(this);
    m_topLabel->setObjectName(QStringLiteral("frame"));
    m_topLabel->setFixedHeight(30);
    m_topLabel->setStyleSheet(QStringLiteral("background-color:#293038"));
    m_topLabel->setFont(QFont(QStringLiteral("微软雅黑"), 15, QFont::Bold));
    // Titles and names come from the live service: show them as they are, never as markup.
    m_topLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_topLabel, 0, 0, 1, 12);
    // Windows of their own, so that they can stand over the video surface's native window:
    // drawn into the tile's own window they would lie under the picture.
    m_topLabel->setAttribute(Qt::WA_NativeWindow);
    m_topLabel->hide();

    m_frame = new QWidget(this);
    m_frame->setObjectName(QStringLiteral("frame"));
    m_frame->setStyleSheet(QStringLiteral("background-color:#293038"));
    m_frame->setFixedHeight(50);
    layout->addWidget(m_frame, 11, 0, 1, 12);
    m_frame->setAttribute(Qt::WA_NativeWindow);
    auto* controls = new QHBoxLayout(m_frame);
    controls->setContentsMargins(0, 0, 0, 0);
    m_frame->hide();

    m_titleLabel = new QLabel(m_frame);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setMaximumWidth(150);
    m_titleLabel->setStyleSheet(QStringLiteral("background-color:#00000000"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    controls->addWidget(m_titleLabel);

    m_play = new widgets::PushButton(look->standardIcon(QStyle::SP_MediaPause), QString(), m_frame);
    m_play->setObjectName(QStringLiteral("play"));
    // The click only toggles; the icon changes when the session emits playingShown, not here.
    connect(m_play, &QPushButton::clicked, m_session, [this] { m_session->mediaPlay(PlayCommand::Toggle); });
    controls->addWidget(m_play);

    m_reload = new widgets::PushButton(look->standardIcon(QStyle::SP_BrowserReload), QString(), m_frame);
    m_reload->setObjectName(QStringLiteral("reload"));
    connect(m_reload, &QPushButton::clicked, m_session, &RoomSession::mediaReload);
    controls->addWidget(m_reload);

    m_volumeButton = new widgets::PushButton(look->standardIcon(QStyle::SP_MediaVolume), QString(), m_frame);
    m_volumeButton->setObjectName(QStringLiteral("volumeButton"));
    connect(m_volumeButton, &QPushButton::clicked, m_session, [this] { m_session->mediaMute(Sound::Toggle); });
    controls->addWidget(m_volumeButton);

    // Moving the slider sets the session's volume; volumeShown moves it back whenever the
    // session's volume changes from elsewhere.
    m_slider = new widgets::Slider(100, m_frame);
    m_slider->setObjectName(QStringLiteral("slider"));
    m_slider->setStyleSheet(QStringLiteral("background-color:#00000000"));
    connect(m_slider, &widgets::Slider::value, m_session, &RoomSession::setVolume);
    controls->addWidget(m_slider);

    m_danmuButton = new widgets::PushButton(QIcon(), QStringLiteral("弹"), m_frame);
    m_danmuButton->setObjectName(QStringLiteral("danmuButton"));
    connect(m_danmuButton, &QPushButton::clicked, m_overlay, &danmaku::OverlayController::showDanmu);
    controls->addWidget(m_danmuButton);

    m_stop = new widgets::PushButton(look->standardIcon(QStyle::SP_DialogCancelButton), QString(), m_frame);
    m_stop->setObjectName(QStringLiteral("stop"));
    connect(m_stop, &QPushButton::clicked, m_session, &RoomSession::mediaStop);
    controls->addWidget(m_stop);
}

void VideoWidget::wireSession()
{
    // Both labels are rebuilt from the session each time. The automatic tag is passed only while
    // the session's quality is automatic, carrying the quality it asked for.
    connect(m_session, &RoomSession::labelsChanged, this, [this] {
        m_topLabel->setText(topLabelText(id(), m_session->shownTitle(), m_session->receivedQuality(),
            m_session->quality().isAutomatic() ? service::Quality::ofCode(m_session->askedQuality())
                                               : service::Quality()));
        m_titleLabel->setText(m_session->shownName());
        emit labelsChanged();
    });
    connect(m_session, &RoomSession::playingShown, this, [this](bool playing) {
        m_play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    });
    connect(m_session, &RoomSession::soundShown, this, [this](bool muted) {
        m_volumeButton->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
    });
    connect(m_session, &RoomSession::volumeShown, m_slider, &QSlider::setValue);
    connect(m_session, &RoomSession::streamStarted, m_overlay, &danmaku::OverlayController::startPlacement);
    connect(m_session, &RoomSession::comment, this,
        [this](const QString& roomId, const QString& uname, const QString& text) {
            // Only comments the overlay actually played are passed on for translation.
            if (m_overlay->playDanmu(text))
                emit translation(id(), roomId, uname, text);
        });
    connect(m_session, &RoomSession::superChat, m_overlay, &danmaku::OverlayController::showSuperChat);
    connect(m_session, &RoomSession::superChatRemoved, m_overlay, &danmaku::OverlayController::removeSuperChat);
}

int VideoWidget::id() const
{
    return m_session->id();
}

void VideoWidget::setVisible(bool visible)
{
    // The base call comes first, so isHidden already reflects the new state when the session is
    // told.
    QFrame::setVisible(visible);
    m_session->setShown(!isHidden());
}

void VideoWidget::takeId(int newId)
{
    // Renames the number in the shown text before the session takes the new id: going from id 2 to
    // id 5 turns 窗口3 into 窗口6.
    const QString from = QStringLiteral("窗口%1").arg(id() + 1);
    const QString to = QStringLiteral("窗口%1").arg(newId + 1);
    m_topLabel->setText(m_topLabel->text().replace(from, to));
    m_session->renumber(newId);
}

void VideoWidget::enterGrid()
{
    show();
    m_overlay->showWithTile();
}

void VideoWidget::leaveGrid()
{
    hide();
    m_overlay->hideWithTile();
}

void VideoWidget::windowMinimised()
{
    m_overlay->hideWithTile();
}

void VideoWidget::windowRestored()
{
    // A tile that is out of the grid keeps its overlay hidden when the window comes back.
    if (!isHidden())
        m_overlay->showWithTile();
}

void VideoWidget::windowMoved()
{
    m_overlay->followSurface();
}

QPoint VideoWidget::surfaceTopLeft() const
{
    // In global screen coordinates.
    return m_videoFrame->mapToGlobal(QPoint(0, 0));
}

void VideoWidget::moveOverlayWith(const QPoint& surfaceTopLeft)
{
    m_overlay->moveWithSurfaceTo(surfaceTopLeft);
}

void VideoWidget::applyOverlaySetting(const danmaku::TextSetting& setting)
{
    // After new settings the overlay is shown or hidden again to match whether the tile is on
    // screen.
    m_overlay->applySetting(setting);
    if (isHidden())
        m_overlay->hideWithTile();
    else
        m_overlay->showWithTile();
}

const danmaku::TextSetting& VideoWidget::overlaySetting() const
{
    return m_overlay->setting();
}

void VideoWidget::popOut(const service::RoomId& room, service::Quality quality, bool maximised)
{
    // The size is set before the window is shown and maximised, and the room is taken only after
    // the window is on screen.
    resize(1280, 720);
    show();
    m_overlay->showOverlay();
    if (maximised)
        showMaximized();
    m_session->takeRoom(room, quality);
}

void VideoWidget::showLabels()
{
    m_topLabel->show();
    m_frame->show();
    // The labels stand over the video surface, whose native window libVLC draws into.
    m_topLabel->raise();
    m_frame->raise();
}

void VideoWidget::hideLabels()
{
    m_topLabel->hide();
    m_frame->hide();
}

void VideoWidget::pointerEntered()
{
    // Kept in step with the labels, so trackPointer can tell whether a crossing has already been
    // handled.
    m_hoverToken = true;
    showLabels();
}

void VideoWidget::pointerLeft()
{
    m_hoverToken = false;
    hideLabels();
}

void VideoWidget::enterEvent(QEvent* event)
{
    pointerEntered();
    QFrame::enterEvent(event);
}

void VideoWidget::leaveEvent(QEvent* event)
{
    pointerLeft();
    QFrame::leaveEvent(event);
}

void VideoWidget::trackPointer(const QWidget* under)
{
    // The tile itself or any widget inside it, such as the surface or a button, counts as over the
    // tile; null counts as outside.
    const bool over = under && (under == this || isAncestorOf(under));
    // With no change there is nothing to do, so trackPointer and the enter and leave events never
    // show or hide the labels twice.
    if (over == m_hoverToken)
        return;
    if (over)
        pointerEntered();
    else
        pointerLeft();
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    // Base handling first; then the overlay refits and the session gets the height in device
    // pixels, e.g. 720 logical pixels at a ratio of 1.5 give 1080.
    QFrame::resizeEvent(event);
    m_overlay->tileResized();
    // The video surface spans the tile.
    m_session->setSurfaceHeight(qRound(event->size().height() * devicePixelRatioF()));
}

void VideoWidget::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    m_overlay->tileMoved();
}

void VideoWidget::leftMouseClicked()
{
    // The drag runs in the toolkit's own loop until the button is released; released over
    // this tile, it is dropped on the tile itself and changes nothing.
    QPointer<QDrag> drag = new QDrag(this);
    // The QDrag takes ownership of the mime data.
    auto* data = new QMimeData;
    // An empty tile offers "0" as its room, the text drops of ours have always carried.
    data->setText(exchangeDropText(id(), m_session->roomId().storedText()));
    drag->setMimeData(data);
    drag->exec();
    // The drag may have been deleted while exec ran, which the QPointer shows as null; otherwise
    // it is freed later rather than inside this handler.
    if (drag)
        drag->deleteLater();
}

bool VideoWidget::usesDrop(const QString& text) const
{
    const DropRequest request = readDropText(text);
    // A room to take is always used; a swap only when it comes from another tile, so a tile
    // dropped on itself is refused.
    return request.kind == DropRequest::Kind::TakeRoom
        || (request.kind == DropRequest::Kind::Exchange && request.sourceID != id());
}

// A drop is taken only when the tile does something with it: the program that offered it
// may otherwise delete a text it believes was moved here.
void VideoWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData() && usesDrop(event->mimeData()->text()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Checked again on every move, with the same rule as on entry.
    if (event->mimeData() && usesDrop(event->mimeData()->text()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoWidget::dropEvent(QDropEvent* event)
{
    // A drop without mime data is read as empty text.
    const QString text = event->mimeData() ? event->mimeData()->text() : QString();
    const DropRequest request = readDropText(text);
    switch (request.kind) {
    case DropRequest::Kind::TakeRoom: {
        const service::RoomId room = service::RoomId::fromText(request.roomID);
        // The main window is told first; then the tile loads the room and clears the overlay's
        // panes.
        emit addMedia(id(), room);
        m_session->takeRoom(room);
        m_overlay->clearPanes();
        event->acceptProposedAction();
        return;
    }
    case DropRequest::Kind::Exchange:
        if (request.sourceID != id()) {
            // For a swap this tile changes nothing itself: the main window receives both ids and
            // both rooms, this tile's current room included.
            emit exchangeMedia(request.sourceID, service::RoomId::fromText(request.roomID), id(), m_session->roomId());
            event->acceptProposedAction();
            return;
        }
        break;
    case DropRequest::Kind::Nothing:
        break;
    }
    // Anything not used ends here and is ignored, so the offering side does not treat it as moved.
    event->ignore();
}

void VideoWidget::doubleClick()
{
    // A floating window has nowhere to pop out to.
    if (m_floating)
        return;
    // true asks for the floating window to be maximised; this tile's playback is paused
    // afterwards.
    emit popWindow(id(), m_session->roomId(), m_session->quality(), true);
    m_session->mediaPlay(PlayCommand::Pause, true);
}

void VideoWidget::rightMouseClicked(QMouseEvent* event)
{
    // The menu starts from the tile's present state, so its checks and values match what the tile
    // is doing.
    TileMenu::Current current;
    current.floating = m_floating;
    current.quality = m_session->quality();
    current.audioChannel = m_session->audioChannel();
    current.volumeAmplify = m_session->volumeAmplify();
    current.opacity = m_opacity;
    current.fullScreen = isFullScreen();
    // The menu lives on the stack: exec runs it modally, and its connections end when it goes out
    // of scope.
    TileMenu menu(current, this);
    connect(&menu, &TileMenu::exportCacheChosen, this, &VideoWidget::exportCacheFile);
    connect(&menu, &TileMenu::openRoomChosen, this, &VideoWidget::openRoomPage);
    connect(&menu, &TileMenu::qualityChosen, m_session, &RoomSession::chooseQuality);
    connect(&menu, &TileMenu::audioChannelChosen, m_session, &RoomSession::chooseAudioChannel);
    connect(&menu, &TileMenu::volumeAmplifyChosen, m_session, &RoomSession::amplify);
    connect(&menu, &TileMenu::popOutChosen, this, &VideoWidget::popOutFromMenu);
    connect(&menu, &TileMenu::opacityChosen, this, &VideoWidget::setOpacityPercent);
    connect(&menu, &TileMenu::fullScreenChosen, this, [this](bool on) { on ? showFullScreen() : showNormal(); });
    connect(&menu, &TileMenu::exitChosen, this, &VideoWidget::leaveFloatingWindow);
    menu.exec(event->globalPos());
}

void VideoWidget::popOutFromMenu()
{
    // Like doubleClick but not maximised, and this method itself does not check m_floating.
    emit popWindow(id(), m_session->roomId(), m_session->quality(), false);
    m_session->mediaPlay(PlayCommand::Pause, true);
}

void VideoWidget::setOpacityPercent(int percent)
{
    // Kept as a percent for the menu; 75 gives a window opacity of 0.75.
    setWindowOpacity(percent / 100.0);
    m_opacity = percent;
}

void VideoWidget::leaveFloatingWindow()
{
    // Ends the floating window's showing: hidden, playback stopped and the overlay hidden with it.
    hide();
    m_session->mediaStop();
    m_overlay->hideWithTile();
}

void VideoWidget::openRoomPage()
{
    // The room id comes from a drop or a file: only a web page is ever opened for it.
    if (m_session->hasRoom())
        openWebPage(service::roomPageUrl(m_session->roomId().text()).toString());
}

void VideoWidget::exportCacheFile()
{
    const QString cacheName = m_session->cacheName();
    // Nothing is copied when the session has no cache name or the file is gone; the prompt names
    // the path that was looked for.
    if (cacheName.isEmpty() || !QFileInfo::exists(cacheName)) {
        widgets::Prompts::information(
            this, QStringLiteral("导出失败"), QStringLiteral("未检测到有效缓存\n%1").arg(cacheName));
        return;
    }
    // The copy keeps the container the stream came in ("<tile>.flv", "<tile>.ts", "<tile>.mp4").
    const QString suffix = QFileInfo(cacheName).suffix().toLower();
    // A cache name without a suffix is exported as flv; "3.TS" gives "ts" and the filter "*.ts".
    const QString container = suffix.isEmpty() ? QStringLiteral("flv") : suffix;
    // The default name joins the streamer's name and the title, passed through safeFileName.
    const QString chosen = widgets::Prompts::saveFileName(this, QStringLiteral("选择保存路径"),
        service::safeFileName(QStringLiteral("%1_%2").arg(m_session->uname(), m_session->title())),
        QStringLiteral("*.%1").arg(container));
    if (chosen.isEmpty())
        return;
    // The final path comes from streamFilePath, built from the chosen name and the container.
    const QString path = service::streamFilePath(chosen, container);
    // While an earlier copy still runs, this export is dropped: the tip shows the newer path
    // and the report at the end names the file that copy wrote.
    m_exportCache->setArgs(cacheName, path);
    m_exportCache->start();
    m_exportTip->setWindowTitle(QStringLiteral("导出缓存至%1").arg(path));
    // Hiding before showing brings the tip up afresh even when it is already open.
    m_exportTip->hide();
    m_exportTip->show();
}

void VideoWidget::exportFinish(bool success, const QString& destination)
{
    // The tip closes whatever the outcome; the message title reports success or failure, and its
    // text names the destination.
    m_exportTip->hide();
    widgets::Prompts::information(this, success ? QStringLiteral("导出完成") : QStringLiteral("导出失败"), destination);
}

void VideoWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape first takes a floating window out of full screen; in every other case the main
        // window decides.
        if (m_floating && isFullScreen())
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
        if (m_floating) {
            // A floating window passes T on as if it were an unhandled key.
            QFrame::keyPressEvent(event);
            return;
        }
        emit translationFeedKey();
        break;
    default:
        // Unhandled keys go to the base class, which passes them on to the parent, and they skip
        // the accept below.
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace player
