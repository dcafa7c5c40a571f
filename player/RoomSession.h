#pragma once

#include "danmaku/Comment.h"
#include "danmaku/SuperChat.h"
#include "player/AutoQuality.h"
#include "player/FillProgress.h"
#include "player/Playback.h"
#include "player/TileCommands.h"
#include "service/Quality.h"
#include "service/RoomId.h"
#include "service/RoomInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;

namespace danmaku {
class RoomFeed;
}

namespace service {
class RoomInfoAsk;
}

namespace player {

class GetMediaURL;

// The room side of a tile: which room it shows and what it knows of it, and everything that
// brings the room to the screen — the player, the stream fetcher with its download
// watchdog, the room info wait and its guards, the playback watchdog, its hold on the room's
// comment feed (the connection itself is the run's, shared with whoever else listens to the
// room). It owns no widget: the tile's view shows what it tells through its signals and
// forwards the user's gestures to it as intentions. Lives on the GUI thread; the fetcher, the
// room info question and the danmaku connection run on threads of their own and reach it only
// through queued signals: the GUI thread never waits for the service.
//
// Every doubtful state ends in mediaReload, which asks the live service about the room
// afresh and does what fits: fetch and play a live room, show an offline, locked or missing
// room as such, empty a tile without a room.
class RoomSession : public QObject
{
    Q_OBJECT

public:
    using PlaybackFactory = std::function<std::unique_ptr<Playback>()>;

    // Sessions made after this call get their player from factory (tests use a recording
    // one); an empty factory brings back the libVLC player.
    static void setPlaybackFactory(PlaybackFactory factory);

    // What the session runs, as a user would tell it from the tile.
    enum class State {
        Empty, // no room
        NotLive, // a room that the last answer showed offline, locked or missing; nothing runs
        Loading, // the download and both watchdogs run; the player waits for the start threshold
        Playing, // the player plays the cache file while the download appends to it
        Held, // a room, but neither download nor watchdog runs: its room info is awaited, it was
              // taken out of the grid or popped out, or it holds a room without playing it
    };
    Q_ENUM(State)

    // The settings the main window stores for a grid position, taken as a whole: sound (no
    // signal), volume (reaching the player through applyVolume),
    // quality and audio channel (used at the next start of the media) and the decoding choice.
    struct StoredSettings
    {
        Sound muted = Sound::On;
        int volume = 50;
        service::Quality quality = service::kDefaultQuality;
        int audioChannel = 0;
        bool hardwareDecode = true;
    };

    RoomSession(int id, int volume, const QString& cacheFolder, QObject* parent = nullptr);
    ~RoomSession() override;

    // The native window the player draws into, asked for afresh whenever a stream starts:
    // the tile may have been laid into another window since.
    void setSurface(std::function<WId()> surfaceWindow);
    // Whether the tile stands on screen (it was not hidden): the playback watchdog leaves a
    // hidden tile alone.
    void setShown(bool shown);

    int id() const { return m_id; }
    service::RoomId roomId() const { return m_roomID; }
    bool hasRoom() const;
    // As last fetched: the room's title and the streamer's name (prefixed for a room that is
    // not live), and the live status (0 offline, 1 live, 2 rotation).
    QString title() const { return m_title; }
    QString uname() const { return m_uname; }
    int liveStatus() const { return m_liveStatus; }
    // What the labels show: as fetched, or the empty tile's texts once the tile was stopped.
    QString shownTitle() const { return m_shownTitle; }
    QString shownName() const { return m_shownName; }
    // The tile's quality: a service code, or "自动".
    service::Quality quality() const { return m_quality; }
    // The service code the current run asked for: the tile's quality, or on "自动" the one
    // chosen for the tile's size.
    int askedQuality() const { return m_askedQuality; }
    // The quality the service gave when it was less than the tile asked; none otherwise.
    service::Quality receivedQuality() const { return m_receivedQuality; }
    int audioChannel() const { return m_audioChannel; }
    int volume() const { return m_volume; }
    double volumeAmplify() const { return m_volumeAmplify; }
    bool hardwareDecode() const { return m_hardwareDecode; }
    bool isPaused() const { return m_userPause; }
    bool isMuted() const;
    State state() const { return m_state; }
    // The cache file last handed to the player ("" before the first).
    QString cacheName() const { return m_cacheName; }

    // The height of the tile's video surface on screen, in device pixels (its view tells it).
    void setSurfaceHeight(int devicePixels);

    // How often both watchdogs look (3 s; tests shorten it).
    void setWatchdogIntervalForTest(int ms) { m_watchdogMs = ms; }
    // How long the playback watchdog lets a download that keeps bringing data fill toward
    // the start threshold after a reload (tests shorten it).
    void setFillLimitForTest(qint64 ms) { m_fillProgress.setLimitForTest(ms); }
    // How long "自动" waits for a size to settle and between two choices (tests shorten them).
    void setAutoQualityTimingForTest(int settleMs, int minGapMs);

public slots:
    void mediaReload();
    // A toggle goes by the player's own state; with stopDownload the download and both
    // watchdogs stop too.
    void mediaPlay(player::PlayCommand command = PlayCommand::Toggle, bool stopDownload = false);
    // A toggle goes by the player's own mute state.
    void mediaMute(player::Sound sound = Sound::Toggle, bool emitSignal = true);
    void mediaStop();
    void setMedia(const QString& cacheName);
    void setTitle();
    // A volume the user chose on this tile: applied, shown and told.
    void setVolume(int value);
    void checkPlayStatus();

public:
    // The session shows room from now on: it forgets what it played and loads the room.
    void takeRoom(const service::RoomId& room);
    // The session shows room at quality from now on (a floating window taking a popped-out room).
    void takeRoom(const service::RoomId& room, service::Quality quality);
    // The room a tile stands for at start: kept, not loaded (the start timer reloads it).
    void placeRoom(const service::RoomId& room);
    // Takes a room without playing it, as a tile outside the grid does when a preset gives it
    // another room: what played before is stopped (player, download, watchdogs, comments) and
    // the labels show the new room (asked for in the wait queue) or the empty tile.
    void holdRoom(const service::RoomId& room);
    // Ends the download (the fetcher stops at its next piece) and stops both watchdogs;
    // playback is left alone. A tile taken out of the grid does this.
    void stopDownload();
    // Stops the player alone.
    void stopPlayer();
    // Stops the player, the download and both watchdogs: the program closes.
    void shutDown();

    void takeStoredSettings(const StoredSettings& settings);
    // A volume of 0 to 100 given to all tiles at once: applied and shown, nothing told.
    void takeVolume(int value);
    // Gives the player the tile's volume times its amplification factor again, so that a
    // new factor takes effect.
    void applyVolume();
    void amplify(double factor);
    // An audio channel mode given to all tiles at once: handed to the player at once.
    void takeAudioChannel(int channel);
    // The user chose an audio channel mode on this tile: told, then taken.
    void chooseAudioChannel(int channel);
    // A quality given to all shown tiles at once: taken, and the room loaded again with it.
    void takeQuality(service::Quality quality);
    // The user chose a quality on this tile: told, taken, and the room loaded again with it.
    void chooseQuality(service::Quality quality);
    void takeHardwareDecode(bool hardware);
    // The main window swapped two tiles: this one has another id from now on.
    void renumber(int id);

signals:
    void mutedChanged(int id, int muted);
    void volumeChanged(int id, int volume);
    void deleteMedia(int id);
    void changeQuality(int id, service::Quality quality);
    void changeAudioChannel(int id, int audioChannel);

    // What the labels show changed (shownTitle, shownName).
    void labelsChanged();
    void stateChanged(player::RoomSession::State state);
    // Whether the play button offers to pause (true) or to play.
    void playingShown(bool playing);
    // The player's sound state as the sound button shows it.
    void soundShown(bool muted);
    // The volume the slider shows.
    void volumeShown(int volume);
    // A new stream began playing: the overlay goes back to its corner.
    void streamStarted();
    // A viewer comment from the danmaku connection of roomId, whose streamer is uname.
    void comment(const QString& roomId, const QString& uname, const QString& text);
    // A super chat of the room's, and the service taking one back.
    void superChat(const danmaku::SuperChat& superChat);
    void superChatRemoved(qint64 id);

private:
    void takeReceivedQuality(const QString& room, int quality, const QList<int>& accepted);
    // "自动": the quality for the tile's size now; a reload when it is not the one playing.
    int autoChoice() const;
    void chooseAgain();
    void lookForFirstPicture();
    void setState(State state);
    void stopDanmaku();
    void refreshLabels();
    void askRoomInfo(bool thenFetch);
    void roomInfoTurn(std::function<void()> done);
    void roomInfoAnswered(service::RoomInfoAsk* ask, quint64 stopsBefore);
    // Abandons the room info question in flight when it is no longer about the room shown.
    void dropStaleRoomInfo();
    void showRoomInfo(const std::optional<service::RoomInfo>& info, const QString& error);
    void startFetching();
    void commentArrived(const QString& roomId, const danmaku::Comment& comment);

    int m_id;
    service::RoomId m_roomID;
    QString m_title = QStringLiteral("未定义的直播间");
    QString m_uname = QStringLiteral("未定义");
    QString m_shownTitle = m_title;
    service::Quality m_receivedQuality;
    QString m_shownName = m_uname;
    int m_liveStatus = 0;
    service::Quality m_quality = service::kDefaultQuality;
    int m_askedQuality = service::kDefaultQuality.code();
    int m_surfaceHeight = 0;
    int m_audioChannel = 0;
    int m_volume;
    double m_volumeAmplify = 1.0;
    bool m_hardwareDecode = true;
    bool m_userPause = false;
    QString m_cacheName;
    State m_state = State::Empty;
    int m_watchdogMs = 3000;
    bool m_shown = false;

    std::unique_ptr<Playback> m_player;
    std::function<WId()> m_surfaceWindow;
    GetMediaURL* m_fetcher;
    QTimer* m_checkPlaying; // the playback watchdog
    std::unique_ptr<danmaku::RoomFeed> m_feed; // the comments of the room whose stream began last
    FillProgress m_fillProgress; // lets the playback watchdog wait for a slow first fill
    AutoQualityPacer* m_autoPacer;
    QTimer* m_pictureLook; // looks for the first picture's size while "自动" awaits it

    // Comments reach the tile only between a stream's start and a stop; those of a room the
    // connection was started for are credited to it, whatever the tile shows meanwhile.
    bool m_forwardComments = false;
    QString m_danmakuRoom;
    QString m_danmakuName;

    // The room info question takes its turn in the GUI thread's wait queue, one question to the
    // service at a time, and holds it until its answer is handled; these follow it.
    bool m_roomInfoPending = false; // this session's question is in line or in flight
    QPointer<service::RoomInfoAsk> m_roomInfoAsk; // the question in flight
    std::function<void()> m_endRoomInfoTurn; // ends the queue's turn it holds
    bool m_fetchAfterRoomInfo = false; // a reload is waiting for it
    bool m_reloadAgain = false; // a reload was asked for since the wait began
    quint64 m_stops = 0; // mediaStop calls so far: an answer that outlived one is dropped
};

} // namespace player
