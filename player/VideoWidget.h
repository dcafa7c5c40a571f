#pragma once

#include "danmaku/TextSetting.h"
#include "player/Playback.h"

#include <QFrame>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace danmaku {
class OverlayController;
class Slider;
class TextBrowser;
class remoteThread;
} // namespace danmaku

namespace player {

class GetMediaURL;
class PushButton;
class VideoFrame;

// A player tile: plays one live room from the cache file its stream fetcher fills, shows
// the room's title and streamer, and feeds the room's comments to its overlay. Nine of
// them stand in the main window's grid; nine more are the floating windows (top true).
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

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

public:
    // Ends the download (the fetcher stops at its next piece) and stops both watchdogs;
    // playback is left alone. The main window does this to tiles it takes out of the grid.
    void stopDownload();

private:
    void refreshLabels();
    void stopDanmaku();

    bool reloading = false; // mediaReload waits for the room info
    bool reloadAgain = false; // another reload was asked for meanwhile
};

} // namespace player
