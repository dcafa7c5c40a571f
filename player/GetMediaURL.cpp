#include "player/GetMediaURL.h"

#include "service/Agents.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Report.h"
#include "service/ServiceSession.h"
#include "service/StreamReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <memory>
#include <utility>

namespace player {

namespace {

// Opening the cache file is retried this often, for at most this long: a run cache
// folder removed under a running program would otherwise hold the fetcher for good.
constexpr int kOpenRetryMs = 50;
constexpr int kOpenGiveUpMs = 5000;

} // namespace

GetMediaURL::GetMediaURL(int id, const QString& cacheFolder, QObject* parent)
    : QThread(parent)
    , id(id)
    , cacheFolder(cacheFolder)
    , checkTimer(new QTimer(this))
{
    connect(checkTimer, &QTimer::timeout, this, &GetMediaURL::checkDownlods);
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
    switch (quality) {
    case 10000:
        return 1500;
    case 400:
        return 1000;
    case 250:
        return 800;
    case 80:
        return 500;
    default:
        return 0;
    }
}

QString GetMediaURL::cacheFileName() const
{
    return QStringLiteral("%1/%2.flv").arg(cacheFolder).arg(id);
}

void GetMediaURL::checkDownlods()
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

    service::ServiceSession& session = service::ServiceSession::instance();
    const service::HttpResult answer
        = session.apiGet(service::playUrl(room, qn), service::kWorkerTimeoutMs, &recordToken);
    if (!recordToken)
        return;
    if (!answer.ok) {
        service::report(service::Severity::Handled, QStringLiteral("stream fetcher %1: %2").arg(id).arg(answer.error));
        return;
    }
    QString error;
    const std::optional<QUrl> streamUrl = service::readStreamUrl(answer.body, &error);
    if (!streamUrl) {
        service::report(service::Severity::Handled, QStringLiteral("stream fetcher %1: %2").arg(id).arg(error));
        return;
    }

    const QString fileName = cacheFileName();
    // Stream hosts of today's service may refuse a download that does not look like it comes
    // from the web page; such a refusal is asked again once in that form.
    const bool pageForm = session.protocol() == service::Protocol::Current;
    auto stream = std::make_unique<service::StreamReader>();
    bool opened = stream->open(*streamUrl, service::kStreamAgent, recordToken, 10000,
        pageForm ? session.streamHeaders() : service::HttpHeaders());
    if (!opened && !pageForm && stream->status() == 403 && session.protocol() != service::Protocol::Classic) {
        service::report(service::Severity::Handled,
            QStringLiteral("stream fetcher %1: %2; asking again as the web page").arg(id).arg(stream->errorString()));
        stream = std::make_unique<service::StreamReader>();
        opened = stream->open(*streamUrl, service::kStreamAgent, recordToken, 10000, session.streamHeaders());
    }
    if (!opened) {
        if (!stream->stopped())
            service::report(
                service::Severity::Handled, QStringLiteral("stream fetcher %1: %2").arg(id).arg(stream->errorString()));
        return;
    }
    if (!recordToken)
        return;
    int counter = 0;

    QFile cacheVideo(fileName);
    QElapsedTimer opening;
    opening.start();
    while (!cacheVideo.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (opening.elapsed() >= kOpenGiveUpMs) {
            service::report(service::Severity::Handled,
                QStringLiteral("stream fetcher %1: cannot open %2: %3")
                    .arg(id)
                    .arg(fileName, cacheVideo.errorString()));
            return;
        }
        if (!recordToken)
            return;
        msleep(kOpenRetryMs);
    }

    QByteArray piece;
    for (;;) {
        const service::StreamReader::Read read = stream->readPiece(piece);
        if (read == service::StreamReader::Read::End)
            break;
        if (read == service::StreamReader::Read::Failed) {
            // What was written stays; the next run of this tile truncates it.
            service::report(
                service::Severity::Handled, QStringLiteral("stream fetcher %1: %2").arg(id).arg(stream->errorString()));
            return;
        }
        if (!recordToken)
            break;
        if (piece.isEmpty())
            continue;
        downloadToken = true;
        if (cacheVideo.write(piece) != piece.size()) {
            service::report(service::Severity::Handled,
                QStringLiteral("stream fetcher %1: cannot write %2: %3")
                    .arg(id)
                    .arg(fileName, cacheVideo.errorString()));
            return;
        }
        ++counter;
        ++piecesWritten;
        if (counter % cap == 0)
            emit downloadError();
        else if (counter == threshold) {
            // The player opens the file as soon as it hears of it: what is counted must be on disk.
            cacheVideo.flush();
            emit cacheName(fileName);
        }
    }

    cacheVideo.close();
    if (!cacheVideo.remove())
        service::report(service::Severity::Handled,
            QStringLiteral("stream fetcher %1: cannot delete %2: %3").arg(id).arg(fileName, cacheVideo.errorString()));
}

} // namespace player
