#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace player {

// What a tile asks of its media player. The tile makes every decision (which call a button
// press means, when the watchdog reloads, what the labels say); the player only carries the
// calls out. Tiles get a libVLC player in the program and a recording one in tests.
class Playback
{
public:
    // The player's states, in libVLC's order.
    enum class State { NothingSpecial, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };

    // Tells whether the download behind the cache file still runs, so that a reader that has
    // caught up with the file waits for more instead of ending the stream. It is called on
    // the player's own threads and must be safe there.
    using DownloadRunning = std::function<bool()>;

    virtual ~Playback() = default;

    // Draw into this native window from now on.
    virtual void bindWindow(WId window) = 0;

    // Open the (possibly growing) cache file as the player's media, replacing the one before.
    virtual void openCache(const QString& path, bool hardwareDecode, DownloadRunning downloadRunning) = 0;

    virtual void play() = 0;
    virtual void pause() = 0; // pause without toggling
    virtual void stop() = 0;
    virtual State state() const = 0;
    virtual bool isPlaying() const = 0;
    // The size of the picture the player decodes; empty before its first picture.
    virtual QSize videoSize() const = 0;

    virtual void setMute(bool muted) = 0;
    virtual int mute() const = 0; // nonzero when muted, as libVLC reports it
    virtual void setVolume(int volume) = 0;
    virtual void setAudioChannel(int channel) = 0;
};

} // namespace player
