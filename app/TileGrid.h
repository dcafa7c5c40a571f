#pragma once

#include "app/SettingsRecord.h"
#include "danmaku/TextSetting.h"
#include "player/TileCommands.h"
#include "service/Quality.h"
#include "service/RoomId.h"

#include <QObject>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>
#include <vector>

class QGridLayout;
class QTimer;
class QWidget;

namespace player {
class VideoWidget;
}

namespace app {

// The nine grid tiles of the main window and their nine floating windows: which tile stands
// where in the grid (the layout), the staggered start, swaps, pop-outs, and the settings'
// per-position entries, handed to the settings store as the tiles change them (rooms,
// quality, sound, volume, audio channel, overlay); the store saves them.
// Index k is grid position k and the tile standing there has tile id k (a swap changes both
// together); floating window k (tile id k + 9) belongs to grid position k.
// The main window commands it by intention; tiles are commanded through their sessions and
// views, never by writing their fields. GUI thread.
class SettingsStore;

class TileGrid : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStartTickMs = 10;

    // Builds the tiles and the floating windows; the grid tiles go into a grid layout on
    // central and take their stored sound, volume, quality, audio channel and decoding choice.
    TileGrid(SettingsStore& settings, const QString& cacheFolder, QWidget* central, QObject* parent = nullptr);
    ~TileGrid() override;

    QGridLayout* layout() const { return mainLayout; }
    player::VideoWidget* tile(int position) const;
    player::VideoWidget* floatingWindow(int position) const;

    // Every grid tile, shown or not; the grid tiles of the current layout; every floating
    // window.
    void forEveryTile(const std::function<void(player::VideoWidget*)>& operation) const;
    void forShownTiles(const std::function<void(player::VideoWidget*)>& operation) const;
    void forEveryFloatingWindow(const std::function<void(player::VideoWidget*)>& operation) const;

    // Commands for all nine grid tiles at once, shown or not, stored for every position.
    void playAll(player::PlayCommand command);
    void muteAll(player::Sound sound);
    void setVolumeForAll(int value);
    void setAudioChannelForAll(int channel);
    void setHardwareDecodeForAll(bool hardware);
    void stopAll();
    // Hidden tiles keep their own quality until their next start, when they take the stored one.
    void setQualityForAll(service::Quality quality);
    void reloadShown();
    // Sound only for the tile under the pointer; nothing is stored.
    void muteAllExceptHovered();
    // Hands each grid tile's stored volume and amplification to its player.
    void applyVolumes();
    // The shown tiles and floating windows that show a room load it again.
    void reloadShownRooms();
    // Every tile and floating window: the pointer is over under now; the labels hide.
    void trackPointer(const QWidget* under);
    void hideLabels();

    // The tiles of the record's layout take their stored rooms and stand in the grid; the
    // start timer then reloads them one per tick, and stops the other tiles' players.
    void setPlayer();

    // The record was replaced by a preset: every tile takes its stored settings and overlay
    // entry, the layout is applied, and tiles whose stored room changed take it (a tile
    // outside the layout holds it without playing).
    void applyRecord();

    // The tiles of the grid and of the floating windows that show a room, as sources of the
    // merged translations: tile id, room and streamer.
    struct Source
    {
        int tileId;
        QString roomId;
        QString name;
    };
    QVector<Source> translationSources() const;

    // The main window moved, was minimised or came back: the overlays follow.
    void windowMoved();
    void windowMinimised();
    void windowRestored();
    // The main window closes: every player, download and watchdog stops, the floating
    // windows close.
    void shutDown();

public slots:
    void changeLayout(const std::vector<app::LayoutEntry>& layout);
    void addMedia(int id, const service::RoomId& roomID);
    void deleteMedia(int id);
    void exchangeMedia(int fromID, const service::RoomId& fromRoomID, int toID, const service::RoomId& toRoomID);
    void setQuality(int id, service::Quality quality);
    void popWindow(int id, const service::RoomId& roomID, service::Quality quality, bool showMax);
    void addCoverToPlayer(int id, const QString& roomID);
    void refreshPlayerStatus(const QStringList& roomIDs);

    // A tile's own sound, volume and audio channel changes are stored at once.
    void mutedChanged(int id, int muted);
    void volumeChanged(int id, int value);
    void setTranslator(int id, bool on);
    void setAudioChannel(int id, int channel);

signals:
    // A tile's room or streamer changed: the merged translations' sources may have.
    void sourcesChanged();
    void translation(int tileId, const QString& roomID, const QString& uname, const QString& comment);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();
    void translationFeedKey();

private:
    void createTiles(const QString& cacheFolder);
    void applyToTile(int position);
    void setMedia();
    static bool isGridPosition(int id);

    const SettingsRecord& config() const;

    SettingsStore& settings;
    QWidget* central;
    QGridLayout* mainLayout;
    std::array<player::VideoWidget*, kGridSize> videoWidgetList {};
    std::array<player::VideoWidget*, kGridSize> popVideoWidgetList {};
    // The tile whose overlay settings are kept under each position's entry: the one built for
    // it. The entry follows its tile through swaps, as it always has.
    std::array<player::VideoWidget*, kGridSize> overlayEntryTiles {};
    QTimer* setMediaTimer;
    int videoIndex = 0;
};

} // namespace app
