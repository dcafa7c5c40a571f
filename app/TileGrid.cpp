#include "app/TileGrid.h"

#include "player/RoomSession.h"
#include "player/VideoWidget.h"

#include <QGridLayout>
#include <QTimer>
#include <QWidget>

namespace app {

using player::RoomSession;
using player::VideoWidget;

TileGrid::TileGrid(SettingsRecord& config, const QString& cacheFolder, QWidget* central, QObject* parent)
    : QObject(parent)
    , config(config)
    , central(central)
    , mainLayout(new QGridLayout(central))
    , setMediaTimer(new QTimer(this))
{
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    setMediaTimer->setObjectName(QStringLiteral("startTimer"));
    connect(setMediaTimer, &QTimer::timeout, this, &TileGrid::setMedia);
    createTiles(cacheFolder);
}

TileGrid::~TileGrid()
{
    for (VideoWidget* window : popVideoWidgetList)
        delete window;
}

bool TileGrid::isGridPosition(int id)
{
    return id >= 0 && id < kGridSize;
}

VideoWidget* TileGrid::tile(int position) const
{
    return isGridPosition(position) ? videoWidgetList[size_t(position)] : nullptr;
}

VideoWidget* TileGrid::floatingWindow(int position) const
{
    return isGridPosition(position) ? popVideoWidgetList[size_t(position)] : nullptr;
}

void TileGrid::forEveryTile(const std::function<void(VideoWidget*)>& operation) const
{
    for (VideoWidget* tile : videoWidgetList)
        operation(tile);
}

void TileGrid::forShownTiles(const std::function<void(VideoWidget*)>& operation) const
{
    for (VideoWidget* tile : videoWidgetList)
        if (!tile->isHidden())
            operation(tile);
}

void TileGrid::forEveryFloatingWindow(const std::function<void(VideoWidget*)>& operation) const
{
    for (VideoWidget* window : popVideoWidgetList)
        operation(window);
}

void TileGrid::createTiles(const QString& cacheFolder)
{
    for (int i = 0; i < kGridSize; ++i) {
        auto* tile
            = new VideoWidget(i, config.volume[i], cacheFolder, false, QString(), QSize(), &config.danmu[i], central);
        tile->hide();
        videoWidgetList[size_t(i)] = tile;
        RoomSession* session = &tile->session();
        connect(tile, &VideoWidget::addMedia, this, &TileGrid::addMedia);
        connect(session, &RoomSession::deleteMedia, this, &TileGrid::deleteMedia);
        connect(tile, &VideoWidget::exchangeMedia, this, &TileGrid::exchangeMedia);
        connect(session, &RoomSession::changeQuality, this, &TileGrid::setQuality);
        connect(tile, &VideoWidget::popWindow, this, &TileGrid::popWindow);
        connect(tile, &VideoWidget::hideBarKey, this, &TileGrid::hideBarKey);
        connect(tile, &VideoWidget::fullScreenKey, this, &TileGrid::fullScreenKey);
        connect(tile, &VideoWidget::muteExceptKey, this, &TileGrid::muteExceptKey);
        connect(tile, &VideoWidget::translationFeedKey, this, &TileGrid::translationFeedKey);
        applyToTile(i);

        // What a user changes on one tile is remembered: sound, volume, overlay and audio channel.
        connect(session, &RoomSession::mutedChanged, this, &TileGrid::mutedChanged);
        connect(session, &RoomSession::volumeChanged, this, &TileGrid::volumeChanged);
        connect(tile, &VideoWidget::setDanmu, this, &TileGrid::setDanmu);
        connect(tile, &VideoWidget::setTranslator, this, &TileGrid::setTranslator);
        connect(session, &RoomSession::changeAudioChannel, this, &TileGrid::setAudioChannel);

        auto* window = new VideoWidget(
            i + kGridSize, config.volume[i], cacheFolder, true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        popVideoWidgetList[size_t(i)] = window;

        // Every tile's translations go to the merged window, the floating windows' too.
        for (VideoWidget* shown : {tile, window}) {
            connect(shown, &VideoWidget::translation, this, &TileGrid::translation);
            connect(shown, &VideoWidget::labelsChanged, this, &TileGrid::sourcesChanged);
        }
    }
}

// Gives the tile at a grid position the sound, volume, quality and audio channel stored for
// it, and the decoding choice last made in the menu, so that the choice outlives a restart.
void TileGrid::applyToTile(int position)
{
    RoomSession::StoredSettings stored;
    stored.muted = player::soundFromStored(config.muted[position]);
    stored.volume = config.volume[position];
    stored.quality = service::Quality::fromStored(config.quality[position]);
    stored.audioChannel = config.audioChannel[position];
    stored.hardwareDecode = config.hardwareDecode;
    videoWidgetList[size_t(position)]->session().takeStoredSettings(stored);
}

void TileGrid::setPlayer()
{
    for (size_t k = 0; k < config.layout.size(); ++k) {
        VideoWidget* tile = videoWidgetList[k];
        const LayoutEntry& entry = config.layout[k];
        tile->session().placeRoom(config.player[k]);
        mainLayout->addWidget(tile, entry.row, entry.column, entry.rowSpan, entry.columnSpan);
        tile->show();
    }
    videoIndex = 0;
    setMediaTimer->start(kStartTickMs);
}

// One tick of the staggered start: the tiles of the layout are reloaded one per tick, the
// players of the others are stopped, and the tenth tick ends it.
void TileGrid::setMedia()
{
    if (videoIndex == kGridSize)
        setMediaTimer->stop();
    else if (videoIndex < int(config.layout.size()))
        videoWidgetList[size_t(videoIndex)]->session().mediaReload();
    else
        videoWidgetList[size_t(videoIndex)]->session().stopPlayer();
    ++videoIndex;
}

void TileGrid::changeLayout(const std::vector<LayoutEntry>& layout)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().mediaPlay(player::PlayCommand::Pause);
    for (VideoWidget* tile : videoWidgetList) {
        if (mainLayout->indexOf(tile) < 0)
            continue;
        tile->leaveGrid();
        mainLayout->removeWidget(tile);
    }
    for (size_t k = 0; k < layout.size(); ++k) {
        VideoWidget* tile = videoWidgetList[k];
        const LayoutEntry& entry = layout[k];
        tile->enterGrid();
        mainLayout->addWidget(tile, entry.row, entry.column, entry.rowSpan, entry.columnSpan);
        if (tile->session().hasRoom())
            tile->session().mediaPlay(player::PlayCommand::Play);
    }
    for (size_t k = layout.size(); k < videoWidgetList.size(); ++k)
        videoWidgetList[k]->session().stopDownload();
    config.layout = layout;
    emit saveRequested();
    emit sourcesChanged();
}

void TileGrid::addMedia(int id, const QString& roomID)
{
    if (!isGridPosition(id))
        return;
    config.player[size_t(id)] = roomID;
    emit saveRequested();
}

void TileGrid::deleteMedia(int id)
{
    if (!isGridPosition(id))
        return;
    // Every empty tile of the grid stops again at each start. That changes nothing, and a
    // save then would write a fresh or fallen-back record at once over settings files that
    // could not be read, before the user has changed anything.
    const bool hadRoom = config.player[size_t(id)] != QLatin1String("0");
    config.clearRoom(id);
    if (hadRoom)
        emit saveRequested();
}

void TileGrid::exchangeMedia(int fromID, const QString& fromRoomID, int toID, const QString& toRoomID)
{
    if (!isGridPosition(fromID) || !isGridPosition(toID))
        return;
    VideoWidget* a = videoWidgetList[size_t(fromID)];
    VideoWidget* b = videoWidgetList[size_t(toID)];
    a->takeId(toID);
    b->takeId(fromID);

    const QPoint aSurface = a->surfaceTopLeft();
    const QPoint bSurface = b->surfaceTopLeft();
    a->moveOverlayWith(bSurface);
    b->moveOverlayWith(aSurface);

    videoWidgetList[size_t(fromID)] = b;
    videoWidgetList[size_t(toID)] = a;
    config.player[size_t(toID)] = fromRoomID;
    config.player[size_t(fromID)] = toRoomID;
    emit saveRequested();
    changeLayout(config.layout);
}

void TileGrid::setQuality(int id, service::Quality quality)
{
    if (!isGridPosition(id))
        return;
    config.quality[size_t(id)] = quality.toStored();
    emit saveRequested();
}

void TileGrid::popWindow(int id, const QString& roomID, service::Quality quality, bool showMax)
{
    if (!isGridPosition(id))
        return;
    popVideoWidgetList[size_t(id)]->popOut(roomID, quality, showMax);
}

void TileGrid::addCoverToPlayer(int id, const QString& roomID)
{
    if (!isGridPosition(id))
        return;
    addMedia(id, roomID);
    videoWidgetList[size_t(id)]->session().takeRoom(roomID);
}

void TileGrid::refreshPlayerStatus(const QStringList& roomIDs)
{
    for (VideoWidget* tile : videoWidgetList)
        if (roomIDs.contains(tile->session().roomId()))
            tile->session().mediaReload();
}

void TileGrid::mutedChanged(int id, int muted)
{
    if (!isGridPosition(id))
        return;
    config.muted[size_t(id)] = player::storedSound(muted ? player::Sound::Muted : player::Sound::On);
    emit saveRequested();
}

void TileGrid::volumeChanged(int id, int value)
{
    if (!isGridPosition(id))
        return;
    config.volume[size_t(id)] = value;
    emit saveRequested();
}

void TileGrid::setDanmu()
{
    emit saveRequested();
}

void TileGrid::setTranslator(int id, bool on)
{
    if (!isGridPosition(id))
        return;
    config.setTranslator(id, on);
    emit saveRequested();
}

void TileGrid::setAudioChannel(int id, int channel)
{
    if (!isGridPosition(id))
        return;
    config.audioChannel[size_t(id)] = channel;
    emit saveRequested();
}

void TileGrid::applyRecord()
{
    for (int i = 0; i < kGridSize; ++i) {
        applyToTile(i);
        videoWidgetList[size_t(i)]->applyOverlaySetting();
    }
    changeLayout(config.layout);
    for (int k = 0; k < kGridSize; ++k) {
        RoomSession& session = videoWidgetList[size_t(k)]->session();
        if (session.roomId() == config.player[size_t(k)])
            continue;
        if (k < int(config.layout.size()))
            session.takeRoom(config.player[size_t(k)]);
        else
            // A tile outside the grid keeps no stream of a room it no longer shows.
            session.holdRoom(config.player[size_t(k)]);
    }
}

QVector<TileGrid::Source> TileGrid::translationSources() const
{
    QVector<Source> sources;
    const auto add = [&sources](const VideoWidget* tile) {
        const RoomSession& session = tile->session();
        if (session.hasRoom())
            sources.append({session.id(), session.roomId(), session.uname()});
    };
    for (const VideoWidget* tile : videoWidgetList)
        add(tile);
    for (const VideoWidget* window : popVideoWidgetList)
        add(window);
    return sources;
}

void TileGrid::windowMoved()
{
    for (VideoWidget* tile : videoWidgetList)
        tile->windowMoved();
}

void TileGrid::windowMinimised()
{
    for (VideoWidget* tile : videoWidgetList)
        tile->windowMinimised();
}

void TileGrid::windowRestored()
{
    for (VideoWidget* tile : videoWidgetList)
        tile->windowRestored();
}

void TileGrid::shutDown()
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().shutDown();
    for (VideoWidget* window : popVideoWidgetList) {
        window->session().shutDown();
        window->close();
    }
}

} // namespace app
