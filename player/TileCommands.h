#pragma once

#include <QMetaType>

namespace player {

// What a tile's player is told to do with its picture.
enum class PlayCommand {
    Toggle, // pause a playing player, play any other
    Pause,
    Play,
};

// What a tile's player is told to do with its sound.
enum class Sound {
    Toggle, // sound for a muted player, mute any other
    On,
    Muted,
};

// The settings file keeps a position's sound as 1 (on) or 2 (muted); any other number there
// has always toggled the player's own state, and still does.
constexpr Sound soundFromStored(int stored)
{
    return stored == 1 ? Sound::On : stored == 2 ? Sound::Muted : Sound::Toggle;
}

// The file's number for a sound state: 1 on, 2 muted (a toggle is no state: 0).
constexpr int storedSound(Sound sound)
{
    return sound == Sound::On ? 1 : sound == Sound::Muted ? 2 : 0;
}

} // namespace player

Q_DECLARE_METATYPE(player::PlayCommand)
Q_DECLARE_METATYPE(player::Sound)
