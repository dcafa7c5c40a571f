#pragma once

#include "player/Playback.h"

#include <QStringList>

#include <memory>

// A player that does nothing but write down what the tile asked of it, and answers state
// and mute questions from values the test sets. Shared state lets the test keep a handle
// after the tile has taken ownership of the player.
class RecordingPlayback : public player::Playback
{
public:
    struct Record
    {
        QStringList calls;
        State state = State::NothingSpecial;
        bool playing = false;
        int muted = 0;
        int volume = -1;
        DownloadRunning downloadRunning;
        WId window = 0;
        QSize videoSize; // what the player reports once the test gives it a picture
    };

    explicit RecordingPlayback(std::shared_ptr<Record> record)
        : record(std::move(record))
    { }

    void bindWindow(WId window) override
    {
        record->window = window;
        record->calls << QStringLiteral("bindWindow");
    }
    void openCache(const QString& path, bool hardwareDecode, DownloadRunning downloadRunning) override
    {
        record->downloadRunning = std::move(downloadRunning);
        record->calls << QStringLiteral("openCache(%1,%2)").arg(path).arg(hardwareDecode ? 1 : 0);
    }
    void play() override
    {
        record->state = State::Playing;
        record->playing = true;
        record->calls << QStringLiteral("play");
    }
    void pause() override
    {
        record->state = State::Paused;
        record->playing = false;
        record->calls << QStringLiteral("pause");
    }
    void stop() override
    {
        record->state = State::Stopped;
        record->playing = false;
        record->calls << QStringLiteral("stop");
    }
    State state() const override { return record->state; }
    bool isPlaying() const override { return record->playing; }
    QSize videoSize() const override { return record->playing ? record->videoSize : QSize(); }
    void setMute(bool muted) override
    {
        record->muted = muted ? 1 : 0;
        record->calls << QStringLiteral("setMute(%1)").arg(record->muted);
    }
    int mute() const override { return record->muted; }
    void setVolume(int volume) override
    {
        record->volume = volume;
        record->calls << QStringLiteral("setVolume(%1)").arg(volume);
    }
    void setAudioChannel(int channel) override { record->calls << QStringLiteral("setAudioChannel(%1)").arg(channel); }

private:
    std::shared_ptr<Record> record;
};
