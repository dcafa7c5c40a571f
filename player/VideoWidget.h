#pragma once

#include "danmaku/TextSetting.h"
#include "player/FillProgress.h"
#include "player/Playback.h"

#include <QFrame>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QMouseEvent;
class QTimer;

namespace danmaku {
class OverlayController;
class Slider;
class TextBrowser;
class remoteThread;
} // namespace danmaku

namespace service {
struct HttpResult;
}

namespace player {

class ExportCache;
class ExportTip;
class GetMediaURL;
class PushButton;
class VideoFrame;

// A player tile: plays one live room from the cache file its stream fetcher fills, shows
// the room's title and streamer, and feeds the room's comments to its overlay. Nine of
// them stand in the main window's grid; nine more are the floating windows (top true).
//
// The user works a tile with the mouse and the keyboard: a left press on the video surface
// drags the tile (drop it on another tile to swap the two), a room card dropped on it brings
// that room, a right press opens the tile menu, a double-click pops a grid tile's room out
// into its floating window, and the keys H, F, M and Escape reach the main window as signals.
//
// Every doubtful state ends in mediaReload, which asks the live service about the room
// afresh and does what fits. The tile lives on the GUI thread; its fetcher and danmaku
// client run on threads of their own and reach it only through queued signals.
class VideoWidget : public QFrame
{
    Q_OBJECT
public:
    using PlaybackFactory = std::function<std::unique_ptr<Playback>()>;

    // Tiles made after this call get their player from factory (tests use a recording
    // one); an empty factory brings back the libVLC player.
    static void setPlaybackFactory(PlaybackFactory factory);

    // The top label's text for a tile id and a title: "    窗口<id + 1>  <title>", cut to
    // its first 20 characters.
    static QString topLabelText(int id, const QString& title);

    // textSetting: the overlay settings entry the tile edits in place (a grid tile's entry
    // of the settings record); null gives the tile a default entry of its own.
    VideoWidget(int id, int volume, const QString& cacheFolder, bool top = false, const QString& title = QString(),
        const QSize& resize = QSize(), danmaku::TextSetting* textSetting = nullptr, QWidget* parent = nullptr);
    ~VideoWidget() override;

    int id;
    QString roomID = QStringLiteral("0");
    QString title = QStringLiteral("未定义的直播间");
    QString uname = QStringLiteral("未定义");
    int liveStatus = 0; // 0 offline, 1 live, 2 rotation
    int quality = 250;
    int audioChannel = 0; // 0 original, 5 Dolby surround
    int volume;
    double volumeAmplify = 1.0;
    bool hardwareDecode = true;
    bool userPause = false;
    bool hoverToken = false;
    QString cacheName;
    const bool top;
    int opacity = 100;

private:
    danmaku::TextSetting ownTextSetting {true, 20, 2, 6, 0, QStringLiteral("【 [ {")};

public:
    danmaku::TextSetting& textSetting;

    VideoFrame* videoFrame;
    std::unique_ptr<Playback> player;
    QLabel* topLabel;
    QWidget* frame;
    QLabel* titleLabel;
    PushButton* play;
    PushButton* reload;
    PushButton* volumeButton;
    danmaku::Slider* slider;
    PushButton* danmuButton;
    PushButton* stop;
    GetMediaURL* getMediaURL;
    danmaku::remoteThread* danmu;
    QTimer* checkPlaying;
    ExportCache* exportCache;
    std::unique_ptr<ExportTip> exportTip; // a window of its own, without a Qt parent

    // The overlay (its logic lives in the controller; these name its parts the main window
    // works on directly).
    danmaku::OverlayController* overlay;
    danmaku::TextBrowser* textBrowser;
    QPoint& textPosDelta;
    QTimer& moveTimer;

signals:
    void mutedChanged(int id, int muted);
    void volumeChanged(int id, int volume);
    void addMedia(int id, const QString& roomID);
    void deleteMedia(int id);
    void exchangeMedia(int fromID, const QString& fromRoomID, int toID, const QString& toRoomID);
    void setDanmu();
    void changeQuality(int id, int quality);
    void changeAudioChannel(int id, int audioChannel);
    void popWindow(int id, const QString& roomID, int quality, bool showMax);
    void hideBarKey();
    void fullScreenKey();
    void muteExceptKey();
    void translationFeedKey(); // T, on grid tiles
    void setTranslator(int id, bool on);
    // A comment this tile's overlay put into its translation pane.
    void translation(int id, const QString& roomID, const QString& uname, const QString& comment);
    // The room or the streamer's name the labels show changed.
    void labelsChanged();

public slots:
    void mediaReload();
    // force 1 pauses, 2 plays, anything else toggles on the player's own state.
    void mediaPlay(int force = 0, bool stopDownload = false);
    // force 1 gives sound, 2 mutes, anything else toggles on the player's own mute state.
    void mediaMute(int force = 0, bool emitSignal = true);
    void mediaStop();
    void setMedia(const QString& cacheName);
    void setTitle();
    void setVolume(int value);
    void checkPlayStatus();

    // Starts a drag of this tile, offering to swap it with the tile it is dropped on.
    void leftMouseClicked();
    // Builds the tile menu for this press and shows it at the press, modally.
    void rightMouseClicked(QMouseEvent* event);
    // Pops a grid tile's room out into its floating window; nothing on a floating window.
    void doubleClick();
    void exportFinish(bool success, const QString& destination);

public:
    // The tile shows room from now on: it forgets what it played and loads the room.
    void takeRoom(const QString& room);
    // The tile takes another tile id (the main window swapped two tiles); its top label
    // names the new window number.
    void takeId(int newId);
    // A floating window shows room at quality: 1280 × 720 with its overlay, maximised when
    // asked, and loads the room.
    void popOut(const QString& room, int quality, bool maximised);
    // Copies the cache file to a place the user picks, or says that there is none.
    void exportCacheFile();
    // Opens the room's page in the desktop's browser (nothing for a tile without a room).
    void openRoomPage();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

public:
    // Ends the download (the fetcher stops at its next piece) and stops both watchdogs;
    // playback is left alone. The main window does this to tiles it takes out of the grid.
    void stopDownload();

    // The settings the main window stores for a grid position, taken as a whole: sound
    // (force 1 sound, 2 muted; no signal), volume (shown on the slider, reaching the player
    // through applyVolume), quality and audio channel (used at the next start of the
    // media) and the decoding choice.
    struct StoredSettings
    {
        int muted = 1;
        int volume = 50;
        int quality = 250;
        int audioChannel = 0;
        bool hardwareDecode = true;
    };
    void takeStoredSettings(const StoredSettings& settings);

    // Takes a volume of 0 to 100 given to all tiles at once: the player gets it times the
    // amplification factor, the slider shows it. Nothing is signalled.
    void takeVolume(int value);
    // Gives the player the tile's volume times its amplification factor again, so that a
    // new factor takes effect.
    void applyVolume();
    // Takes an audio channel mode and hands it to the player at once.
    void takeAudioChannel(int channel);
    // Hides the top label and the control frame; they come back when the pointer next enters.
    void hideLabels();

    // Takes a room without playing it, as a tile outside the grid does when a preset gives it
    // another room: what played before is stopped (player, download, watchdogs, comments) and
    // the labels show the new room (asked for in the wait queue) or the empty tile.
    void holdRoom(const QString& roomID);

    // How long the playback watchdog lets a download that keeps bringing data fill toward
    // the start threshold after a reload (tests shorten it).
    void setFillLimitForTest(qint64 ms) { fillProgress.setLimitForTest(ms); }

private:
    void refreshLabels();
    void chooseQuality(int code);
    void chooseAudioChannel(int mode);
    void popOutFromMenu();
    void setOpacityPercent(int percent);
    void leaveFloatingWindow();
    void stopDanmaku();

    FillProgress fillProgress; // lets the playback watchdog wait for a slow first fill

    // The room info wait goes through the GUI thread's wait queue; these follow it.
    void askRoomInfo(bool thenFetch);
    void roomInfoTurn();
    void showRoomInfo(const service::HttpResult& answer);
    bool roomInfoPending = false; // this tile's wait is in line
    bool fetchAfterRoomInfo = false; // a reload is waiting for it
    bool reloadAgain = false; // a reload was asked for since the wait began
    quint64 stops = 0; // mediaStop calls so far: an answer that outlived one is dropped
};

} // namespace player
