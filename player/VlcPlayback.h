#pragma once

#include "player/CacheReader.h"
#include "player/Playback.h"

#include <memory>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_t;

namespace player {

// One tile's libVLC: an instance of its own, a media player on it, and the media last
// opened, each released exactly once. The media reads the cache file through a
// CacheReader, whose callbacks run on libVLC's input thread and touch nothing but the file.
// If libVLC cannot be started every call does nothing and the state reads as Error.
class VlcPlayback : public Playback
{
public:
    VlcPlayback();
    ~VlcPlayback() override;

    VlcPlayback(const VlcPlayback&) = delete;
    VlcPlayback& operator=(const VlcPlayback&) = delete;

    bool isValid() const { return instance && player; }

    void bindWindow(WId window) override;
    void openCache(const QString& path, bool hardwareDecode, DownloadRunning downloadRunning) override;
    void play() override;
    void pause() override;
    void stop() override;
    State state() const override;
    bool isPlaying() const override;
    QSize videoSize() const override;
    void setMute(bool muted) override;
    int mute() const override;
    void setVolume(int volume) override;
    void setAudioChannel(int channel) override;

private:
    struct InstanceRelease
    {
        void operator()(libvlc_instance_t* p) const;
    };
    struct PlayerRelease
    {
        void operator()(libvlc_media_player_t* p) const;
    };
    struct MediaRelease
    {
        void operator()(libvlc_media_t* p) const;
    };

    // Declared in release order: the media and its reader go before the player, the
    // player before the instance.
    std::unique_ptr<libvlc_instance_t, InstanceRelease> instance;
    std::unique_ptr<libvlc_media_player_t, PlayerRelease> player;
    std::unique_ptr<CacheReader> reader;
    std::unique_ptr<libvlc_media_t, MediaRelease> media;
};

} // namespace player
