#pragma once

#include "player/Playback.h"

#include <QFile>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace player {

// Reads a tile's cache file for the player while the stream fetcher is still appending to
// it. At the current end of the file it waits for more, in short steps, as long as the
// download runs, and reports the end of the stream once the download has stopped. A file
// played by path ends as soon as the player catches up with the writer, which would make
// the tile reload every few seconds.
//
// Created and aborted on the GUI thread; open, read and close run on the player's input
// thread.
class CacheReader
{
public:
    // How long one wait step at the end of the file lasts. Also bounds how long abort
    // takes to release a waiting read.
    static constexpr int kWaitStepMs = 20;

    CacheReader(const QString& path, Playback::DownloadRunning downloadRunning);

    bool open();
    // Bytes read (> 0), 0 at the end of the stream, -1 on a read error.
    qint64 read(char* buffer, size_t length);
    void close();

    // Makes a waiting or later read end the stream at once; reset makes reads wait again.
    void abort() { aborted = true; }
    void reset() { aborted = false; }
    bool isAborted() const { return aborted; }

    const QString path;

private:
    bool downloading() const { return downloadRunning && downloadRunning(); }

    Playback::DownloadRunning downloadRunning;
    std::atomic<bool> aborted {false};
    std::mutex fileMutex; // open, read and close may come from successive input threads
    QFile file;
};

} // namespace player
