#include "player/CacheReader.h"

#include <QThread>

#include <utility>

namespace player {

CacheReader::CacheReader(const QString& path, Playback::DownloadRunning downloadRunning)
    : path(path)
    , downloadRunning(std::move(downloadRunning))
    , file(path)
{ }

bool CacheReader::open()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    file.close();
    // Unbuffered, so that a read at the end of the file asks the system again next time
    // instead of remembering the end.
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 CacheReader::read(char* buffer, size_t length)
{
    std::lock_guard<std::mutex> lock(fileMutex);
    if (!file.isOpen())
        return -1;
    while (!aborted) {
        // A new run of the fetcher truncates the file; what we would read now belongs to
        // another stream.
        if (file.size() < file.pos())
            return 0;
        const bool wasDownloading = downloading();
        const qint64 n = file.read(buffer, qint64(length));
        if (n != 0)
            return n < 0 ? -1 : n;
        // Nothing new: the download may have written its last piece between our look at
        // it and the read, so the end is only reported after a read that came later.
        if (!wasDownloading)
            return 0;
        QThread::msleep(kWaitStepMs);
    }
    return 0;
}

void CacheReader::close()
{
    std::lock_guard<std::mutex> lock(fileMutex);
    file.close();
}

} // namespace player
