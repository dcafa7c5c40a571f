/*
 * Builds the nine grid tiles and nine floating windows, all VideoWidgets, and turns their signals
 * into store setters so that what a user changes on a tile is saved. videoWidgetList is indexed by
 * grid position; exchangeMedia swaps its entries, so after a swap the tile at a position may not
 * be the one created there. At start the constructor makes the tiles and gives them their stored
 * settings, setPlayer places the rooms and lays out the first layout.size() tiles, and a timer
 * then drives setMedia one tile per tick. changeLayout and applyRecord rebuild the grid from a
 * layout; the "for all" methods act on every session and then store one value for all nine.
 */
#include "app/TileGrid.h"

#include "app/SettingsStore.h"
#include "player/RoomSession.h"
#include "player/VideoWidget.h"

#include <QGridLayout>
#include <QTimer>
#include <QWidget>

namespace app {

using player::RoomSession;
using player::VideoWidget;

TileGrid::TileGrid(SettingsStore& settings, const QString& cacheFolder, QWidget* central, QObject* parent)
    : QObject(parent)
    , settings(settings)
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

// The floating windows are made without the central widget passed in, so the grid deletes them
// itself.
TileGrid::~TileGrid()
{
    for (VideoWidget* window : popVideoWidgetList)
        delete window;
}

const SettingsRecord& TileGrid::config() const
{
    // Reads straight from the store, so every use sees the current record, including changes made
    // a moment earlier.
    return settings.record();
}

bool TileGrid::isGridPosition(int id)
{
    return id >= 0 && id < kGridSize;
}

VideoWidget* TileGrid::tile(int position) const
{
    // Returns whichever tile now sits at the position, which after an exchange is not the one
    // created for it.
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

void TileGrid::playAll(player::PlayCommand command)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().mediaPlay(command);
}

void TileGrid::muteAll(player::Sound sound)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().mediaMute(sound, false);
    // One stored value is written for all nine positions, so the store emits a single change.
    settings.setMutedForAll(player::storedSound(sound));
}

void TileGrid::setVolumeForAll(int value)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().takeVolume(value);
    settings.setVolumeForAll(value);
}

void TileGrid::setAudioChannelForAll(int channel)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().takeAudioChannel(channel);
    settings.setAudioChannelForAll(channel);
}

void TileGrid::setHardwareDecodeForAll(bool hardware)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().takeHardwareDecode(hardware);
    settings.setHardwareDecode(hardware);
    // The choice is stored before the shown tiles are reloaded.
    reloadShown();
}

void TileGrid::stopAll()
{
    // Each tile clears its room and says so through deleteMedia, which stores it.
    for (VideoWidget* tile : videoWidgetList)
        tile->session().mediaStop();
}

void TileGrid::setQualityForAll(service::Quality quality)
{
    // The store first: an empty tile's reload stores its quality again, and would find the
    // old one still there.
    settings.setQualityForAll(quality.toStored());
    // Only shown tiles take the new quality; the store already holds it for all nine.
    forShownTiles([quality](VideoWidget* tile) { tile->session().takeQuality(quality); });
}

void TileGrid::reloadShown()
{
    forShownTiles([](VideoWidget* tile) { tile->session().mediaReload(); });
}

void TileGrid::muteAllExceptHovered()
{
    // A tile keeps its sound only while it holds a hover token. Nothing is written to the store
    // here, unlike in muteAll.
    for (VideoWidget* tile : videoWidgetList)
        tile->session().mediaMute(tile->hoverToken() ? player::Sound::On : player::Sound::Muted, false);
}

void TileGrid::applyVolumes()
{
    for (VideoWidget* tile : videoWidgetList)
        tile->session().applyVolume();
}

void TileGrid::reloadShownRooms()
{
    const auto reloadWithRoom = [](VideoWidget* tile) {
        if (tile->session().hasRoom())
            tile->session().mediaReload();
    };
    forShownTiles(reloadWithRoom);
    // Floating windows are reloaded only while visible and holding a room.
    for (VideoWidget* window : popVideoWidgetList)
        if (window->isVisible())
            reloadWithRoom(window);
}

void TileGrid::trackPointer(const QWidget* under)
{
    for (VideoWidget* tile : videoWidgetList)
        tile->trackPointer(under);
    for (VideoWidget* window : popVideoWidgetList)
        window->trackPointer(under);
}

void TileGrid::hideLabels()
{
    for (VideoWidget* tile : videoWidgetList)
        tile->hideLabels();
    for (VideoWidget* window : popVideoWidgetList)
        window->hideLabels();
}

void TileGrid::createTiles(const QString& cacheFolder)
{
    for (int i = 0; i < kGridSize; ++i) {
        // Grid tiles get ids 0..8 and start with the stored volume and overlay of their position.
        auto* tile = new VideoWidget(
            i, config().volume[i], cacheFolder, false, QString(), QSize(), config().danmu[size_t(i)], central);
        tile->hide();
        videoWidgetList[size_t(i)] = tile;
        // overlayEntryTiles keeps the tile made for position i even after exchanges. That matches
        // the lambda below, which stores this tile's overlay changes at i whatever position it
        // later occupies.
        overlayEntryTiles[size_t(i)] = tile;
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
        connect(tile, &VideoWidget::overlaySettingChanged, this,
            [this, i](const danmaku::TextSetting& setting) { settings.setOverlay(i, setting); });
        connect(tile, &VideoWidget::setTranslator, this, &TileGrid::setTranslator);
        connect(session, &RoomSession::changeAudioChannel, this, &TileGrid::setAudioChannel);

        // Floating windows get ids 9..17 and a fixed 1280×720 size. Besides the translation
        // signals, they connect nothing to the store.
        auto* window = new VideoWidget(
            i + kGridSize, config().volume[i], cacheFolder, true, QStringLiteral("悬浮窗"), QSize(1280, 720));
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
    const SettingsRecord& config = this->config();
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
    const SettingsRecord& config = this->config();
    // videoWidgetList[k] is indexed without a check, so the layout must hold at most nine entries.
    for (size_t k = 0; k < config.layout.size(); ++k) {
        VideoWidget* tile = videoWidgetList[k];
        const LayoutEntry& entry = config.layout[k];
        tile->session().placeRoom(config.player[k]);
        mainLayout->addWidget(tile, entry.row, entry.column, entry.rowSpan, entry.columnSpan);
        tile->show();
    }
    // Resetting videoIndex lets setMedia restart from tile 0 on every call of setPlayer.
    videoIndex = 0;
    setMediaTimer->start(kStartTickMs);
}

// One tick of the staggered start: the tiles of the layout are reloaded one per tick, the
// players of the others are stopped, and the tenth tick ends it.
void TileGrid::setMedia()
{
    // Traced for a layout of four entries: ticks 0–3 reload tiles 0–3, ticks 4–8 stop the players
    // of tiles 4–8, and the tick at index 9 stops the timer. Testing kGridSize first keeps index 9
    // from reaching the array.
    if (videoIndex == kGridSize)
        setMediaTimer->stop();
    else if (videoIndex < int(config().layout.size()))
        videoWidgetList[size_t(videoIndex)]->session().mediaReload();
    else
        videoWidgetList[size_t(videoIndex)]->session().stopPlayer();
    ++videoIndex;
}

void TileGrid::changeLayout(const std::vector<LayoutEntry>& layout)
{
    // Everything is paused first; only tiles with a room are resumed once they are back in the
    // grid.
    for (VideoWidget* tile : videoWidgetList)
        tile->session().mediaPlay(player::PlayCommand::Pause);
    for (VideoWidget* tile : videoWidgetList) {
        // Tiles not in the layout are skipped, so leaveGrid is called only for tiles that were in
        // it.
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
    // Tiles left outside the new layout stay paused and stop downloading.
    for (size_t k = layout.size(); k < videoWidgetList.size(); ++k)
        videoWidgetList[k]->session().stopDownload();
    // exchangeMedia and applyRecord also pass the record's own layout here, and that still saves:
    // setLayout never compares.
    settings.setLayout(layout);
    emit sourcesChanged();
}

void TileGrid::addMedia(int id, const service::RoomId& roomID)
{
    if (!isGridPosition(id))
        return;
    settings.setRoom(id, roomID);
}

void TileGrid::deleteMedia(int id)
{
    if (!isGridPosition(id))
        return;
    // Every empty tile of the grid stops again at each start. That changes nothing, and the
    // store saves nothing for it: a save then would write a fresh or fallen-back record at
    // once over settings files that could not be read, before the user has changed anything.
    settings.clearRoom(id);
}

void TileGrid::exchangeMedia(int fromID, const service::RoomId& fromRoomID, int toID, const service::RoomId& toRoomID)
{
    if (!isGridPosition(fromID) || !isGridPosition(toID))
        return;
    // Traced for from 2 and to 5: tile A at 2 takes id 5 and B takes id 2, each overlay moves to
    // the other's surface corner, the list entries swap, player[5] becomes fromRoomID and
    // player[2] becomes toRoomID.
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
    settings.setRoom(toID, fromRoomID);
    settings.setRoom(fromID, toRoomID);
    // Re-adding the grid from the record's layout puts both swapped tiles into their new cells.
    changeLayout(config().layout);
}

void TileGrid::setQuality(int id, service::Quality quality)
{
    if (!isGridPosition(id))
        return;
    settings.setQuality(id, quality.toStored());
}

void TileGrid::popWindow(int id, const service::RoomId& roomID, service::Quality quality, bool showMax)
{
    if (!isGridPosition(id))
        return;
    // The floating window at the same index opens independently of the grid tile.
    popVideoWidgetList[size_t(id)]->popOut(roomID, quality, showMax);
}

void TileGrid::addCoverToPlayer(int id, const QString& roomID)
{
    if (!isGridPosition(id))
        return;
    // The room is stored before the tile's session takes it.
    const service::RoomId room = service::RoomId::fromText(roomID);
    addMedia(id, room);
    videoWidgetList[size_t(id)]->session().takeRoom(room);
}

void TileGrid::refreshPlayerStatus(const QStringList& roomIDs)
{
    // Rooms are matched by their text, and only grid tiles are checked; floating windows are not
    // reloaded here.
    for (VideoWidget* tile : videoWidgetList)
        if (roomIDs.contains(tile->session().roomId().text()))
            tile->session().mediaReload();
}

void TileGrid::mutedChanged(int id, int muted)
{
    if (!isGridPosition(id))
        return;
    // Any nonzero value counts as muted.
    settings.setMuted(id, player::storedSound(muted ? player::Sound::Muted : player::Sound::On));
}

void TileGrid::volumeChanged(int id, int value)
{
    if (!isGridPosition(id))
        return;
    settings.setVolume(id, value);
}

void TileGrid::setTranslator(int id, bool on)
{
    if (!isGridPosition(id))
        return;
    settings.setTranslator(id, on);
}

void TileGrid::setAudioChannel(int id, int channel)
{
    if (!isGridPosition(id))
        return;
    settings.setAudioChannel(id, channel);
}

void TileGrid::applyRecord()
{
    const SettingsRecord& config = this->config();
    // Stored settings and overlays go first, then the layout, then the rooms. A tile whose room
    // already matches the record is left alone, so it does not restart.
    for (int i = 0; i < kGridSize; ++i) {
        applyToTile(i);
        overlayEntryTiles[size_t(i)]->applyOverlaySetting(config.danmu[size_t(i)]);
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
    // Both tiles and floating windows count, each under its own session id, so a room shown in
    // both appears twice.
    const auto add = [&sources](const VideoWidget* tile) {
        const RoomSession& session = tile->session();
        if (session.hasRoom())
            sources.append({session.id(), session.roomId().text(), session.uname()});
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
    // Floating windows are also closed once their sessions are shut down.
    for (VideoWidget* window : popVideoWidgetList) {
        window->session().shutDown();
        window->close();
    }
}

} // namespace app
