/*
 * Plays a tile's cache file through libVLC. One instance and one media player are created with the
 * object, and each openCache builds a media whose data arrives through callbacks into a
 * CacheReader instead of a file path. Instance, player, media and reader are held by unique_ptrs
 * with release functors. stop aborts the reader before stopping the player, so libVLC's input
 * thread is never left waiting inside it. Every method checks for a player, so if libvlc_new fails
 * the object does nothing.
 */
#include "player/VlcPlayback.h"

#include <vlc/vlc.h>

#include <cstdint>
#include <utility>

namespace player {

namespace {

int openCallback(void* opaque, void** datap, uint64_t* sizep)
{
    // opaque is the reader given to libvlc_media_new_callbacks; storing it in datap makes it the
    // opaque that the read and close callbacks receive.
    auto* reader = static_cast<CacheReader*>(opaque);
    *datap = reader;
    // The file grows while it plays: its length is not known.
    *sizep = UINT64_MAX;
    // A failed open returns -1, which makes libVLC fail the media.
    return reader->open() ? 0 : -1;
}

ssize_t readCallback(void* opaque, unsigned char* buffer, size_t length)
{
    // The reader's count is returned unchanged: in libVLC's read callback, 0 means end of stream
    // and -1 an error.
    return static_cast<ssize_t>(static_cast<CacheReader*>(opaque)->read(reinterpret_cast<char*>(buffer), length));
}

void closeCallback(void* opaque)
{
    static_cast<CacheReader*>(opaque)->close();
}

} // namespace

void VlcPlayback::InstanceRelease::operator()(libvlc_instance_t* p) const
{
    libvlc_release(p);
}

void VlcPlayback::PlayerRelease::operator()(libvlc_media_player_t* p) const
{
    libvlc_media_player_release(p);
}

void VlcPlayback::MediaRelease::operator()(libvlc_media_t* p) const
{
    libvlc_media_release(p);
}

VlcPlayback::VlcPlayback()
    : instance(libvlc_new(0, nullptr))
{
    // Without an instance no player is made, and every method then returns early.
    if (instance)
        player.reset(libvlc_media_player_new(instance.get()));
    if (player) {
        // The tile handles the mouse and the keys itself.
        libvlc_video_set_mouse_input(player.get(), 0);
        libvlc_video_set_key_input(player.get(), 0);
    }
}

VlcPlayback::~VlcPlayback()
{
    // Stop first, so that no input thread is inside the reader when it goes away.
    stop();
    // The media goes before the reader it points at, and the player before the instance.
    media.reset();
    reader.reset();
    player.reset();
    instance.reset();
}

void VlcPlayback::bindWindow(WId window)
{
    if (!player)
        return;
#if defined(Q_OS_WIN)
    libvlc_media_player_set_hwnd(player.get(), reinterpret_cast<void*>(window));
#elif defined(Q_OS_MACOS)
    libvlc_media_player_set_nsobject(player.get(), reinterpret_cast<void*>(window));
#else
    libvlc_media_player_set_xwindow(player.get(), static_cast<uint32_t>(window));
#endif
}

void VlcPlayback::openCache(const QString& path, bool hardwareDecode, DownloadRunning downloadRunning)
{
    if (!player)
        return;
    // The old media's reader must not be waiting inside libVLC when it is replaced.
    stop();
    // The new reader and media are built to one side; the old ones stay until the player has been
    // given the new media.
    auto nextReader = std::make_unique<CacheReader>(path, std::move(downloadRunning));
    std::unique_ptr<libvlc_media_t, MediaRelease> nextMedia(libvlc_media_new_callbacks(
        instance.get(), openCallback, readCallback, nullptr, closeCallback, nextReader.get()));
    // If libVLC cannot make the media, the old media and reader stay in place, already stopped.
    if (!nextMedia)
        return;
    if (hardwareDecode)
        libvlc_media_add_option(nextMedia.get(), "avcodec-hw=dxva2");
    libvlc_media_player_set_media(player.get(), nextMedia.get());
    // Assigning here releases the old media before the old reader it points at is destroyed on the
    // next line.
    media = std::move(nextMedia);
    reader = std::move(nextReader);
}

void VlcPlayback::play()
{
    if (!player)
        return;
    // The reader is reset before each play, since an earlier stop may have aborted it.
    if (reader)
        reader->reset();
    libvlc_media_player_play(player.get());
}

void VlcPlayback::pause()
{
    if (player)
        libvlc_media_player_set_pause(player.get(), 1);
}

void VlcPlayback::stop()
{
    if (!player)
        return;
    if (reader)
        reader->abort();
    libvlc_media_player_stop(player.get());
}

Playback::State VlcPlayback::state() const
{
    if (!player)
        return State::Error;
    // State values are converted by number, so Playback::State has to follow libVLC's order.
    return static_cast<State>(libvlc_media_player_get_state(player.get()));
}

bool VlcPlayback::isPlaying() const
{
    return player && libvlc_media_player_is_playing(player.get()) != 0;
}

QSize VlcPlayback::videoSize() const
{
    unsigned width = 0;
    unsigned height = 0;
    // An empty QSize means there is no player or libVLC reports no video size yet.
    if (!player || libvlc_video_get_size(player.get(), 0, &width, &height) != 0)
        return {};
    return QSize(int(width), int(height));
}

void VlcPlayback::setMute(bool muted)
{
    if (player)
        libvlc_audio_set_mute(player.get(), muted ? 1 : 0);
}

int VlcPlayback::mute() const
{
    // 0 without a player; otherwise libVLC's value as it comes.
    return player ? libvlc_audio_get_mute(player.get()) : 0;
}

void VlcPlayback::setVolume(int volume)
{
    if (player)
        libvlc_audio_set_volume(player.get(), volume);
}

void VlcPlayback::setAudioChannel(int channel)
{
    if (player)
        libvlc_audio_set_channel(player.get(), channel);
}

} // namespace player
