#include "player/GetMediaURL.h"

#include "service/Quality.h"
#include "service/Report.h"
#include "service/StreamFile.h"
#include "service/StreamPump.h"
#include "service/StreamRoad.h"

#include <QTimer>
#include <utility>

namespace player {

namespace {

// Opening the cache file is retried for at most this long: a run cache folder removed under
// a running program would otherwise hold the fetcher for good.
constexpr int kOpenGiveUpMs = 5000;
// A stream silent this long is given up; the tile's watchdogs have reloaded it long before.
constexpr int kSilenceMs = 10000;

} // namespace

GetMediaURL::GetMediaURL(int id, const QString& cacheFolder, QObject* parent)
    : QThread(parent)
    , id(id)
    , cacheFolder(cacheFolder)
    , checkTimer(new QTimer(this))
{
    qRegisterMetaType<QList<int>>();
    connect(checkTimer, &QTimer::timeout, this, &GetMediaURL::checkDownloads);
    connect(this, &QThread::finished, this, &GetMediaURL::startAfterEndedRun);
}

GetMediaURL::~GetMediaURL()
{
    recordToken = false;
    wait();
}

void GetMediaURL::setConfig(const QString& roomID, int quality)
{
    this->roomID = roomID;
    this->quality = quality;
}

void GetMediaURL::fetch(const QString& roomID, int quality, int watchdogMs)
{
    setConfig(roomID, quality);
    startFetch();
    checkTimer->start(watchdogMs);
}

void GetMediaURL::stop()
{
    recordToken = false;
    checkTimer->stop();
}

void GetMediaURL::startFetch()
{
    if (isRunning()) {
        // A reload stops the run and starts the next one at once, while the stopped run
        // needs up to 100 ms more to leave a stalled read. Dropping that start would leave
        // the tile without a download until its watchdogs fire again, 3 s later.
        restartPending = !recordToken;
        return;
    }
    restartPending = false;
    recordToken = true;
    QThread::start();
}

void GetMediaURL::startAfterEndedRun()
{
    if (std::exchange(restartPending, false) && checkTimer->isActive())
        startFetch();
}

int GetMediaURL::startThreshold(int quality)
{
    const service::QualityRow* row = service::qualityRow(quality);
    return row ? row->startPieces : 0;
}

QString GetMediaURL::cacheFileName(const QString& container) const
{
    return QStringLiteral("%1/%2.%3").arg(cacheFolder).arg(id).arg(container);
}

void GetMediaURL::checkDownloads()
{
    if (downloadToken.exchange(false))
        return;
    emit downloadError();
}

void GetMediaURL::run()
{
    const QString room = roomID;
    const int qn = quality;
    const int cap = sizeCap;

    const int threshold = startThreshold(qn);
    if (threshold == 0) {
        service::report(
            service::Severity::Handled, QStringLiteral("stream fetcher %1: unknown quality code %2").arg(id).arg(qn));
        return;
    }

    service::StreamRoad road(room, qn, recordToken);
    road.setSilenceBound(kSilenceMs);
    const service::StreamRoad::Opened opened = road.open();
    if (opened != service::StreamRoad::Opened::Stream) {
        if (opened != service::StreamRoad::Opened::Stopped)
            service::report(
                service::Severity::Handled, QStringLiteral("stream fetcher %1: %2").arg(id).arg(road.errorString()));
        return;
    }
    if (!recordToken)
        return;
    if (road.quality() > 0)
        emit qualityReceived(room, road.quality(), road.accepted());

    const QString fileName = cacheFileName(road.container());
    service::StreamFile cacheVideo(fileName);
    if (!cacheVideo.open(kOpenGiveUpMs, &recordToken)) {
        if (recordToken)
            service::report(service::Severity::Handled,
                QStringLiteral("stream fetcher %1: cannot open %2: %3")
                    .arg(id)
                    .arg(fileName, cacheVideo.errorString()));
        return;
    }

    service::StreamPump pump(road, cacheVideo, recordToken, downloadToken);
    const service::StreamPump::End end = pump.run([&](quint64 pieces) {
        ++piecesWritten;
        if (pieces % quint64(cap) == 0) {
            emit downloadError();
        } else if (pieces == quint64(threshold)) {
            // The player opens the file as soon as it hears of it: what is counted must be on disk.
            cacheVideo.flush();
            emit cacheName(fileName);
        }
    });
    switch (end) {
    case service::StreamPump::End::StreamEnded:
    case service::StreamPump::End::Stopped:
        break;
    case service::StreamPump::End::StreamFailed:
        // What was written stays; the next run of this tile truncates it.
        service::report(
            service::Severity::Handled, QStringLiteral("stream fetcher %1: %2").arg(id).arg(pump.errorString()));
        return;
    case service::StreamPump::End::WriteFailed:
        service::report(service::Severity::Handled,
            QStringLiteral("stream fetcher %1: cannot write %2: %3").arg(id).arg(fileName, pump.errorString()));
        return;
    }

    if (!cacheVideo.remove())
        service::report(service::Severity::Handled,
            QStringLiteral("stream fetcher %1: cannot delete %2: %3").arg(id).arg(fileName, cacheVideo.errorString()));
}

} // namespace player
