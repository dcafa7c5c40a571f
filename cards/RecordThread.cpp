#include "cards/RecordThread.h"

#include "service/Agents.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Report.h"
#include "service/ServiceSession.h"
#include "service/StreamReader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>
#include <utility>

namespace cards {

namespace {

constexpr int kBestQuality = 10000;

} // namespace

RecordThread::RecordThread(const QString& roomID, QObject* parent)
    : QThread(parent)
    , roomID(roomID)
    , checkTimer(new QTimer(this))
{
    checkTimer->setInterval(kWatchdogMs);
    connect(checkTimer, &QTimer::timeout, this, &RecordThread::checkDownlods);
    connect(this, &QThread::finished, this, &RecordThread::startPendingRecording);
}

RecordThread::~RecordThread()
{
    recordToken = false;
    wait();
}

void RecordThread::setSavePath(const QString& path)
{
    QMutexLocker lock(&m_pathMutex);
    m_savePath = path;
}

QString RecordThread::savePath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_savePath;
}

void RecordThread::startRecording()
{
    if (isRunning()) {
        // The stopped recording is still on its way out; dropping this start would leave
        // the user with a recording asked for and no file.
        m_startPending = true;
        return;
    }
    m_startPending = false;
    recordToken = true;
    start();
}

void RecordThread::stopRecording()
{
    m_startPending = false;
    recordToken = false;
}

void RecordThread::startPendingRecording()
{
    if (std::exchange(m_startPending, false))
        startRecording();
}

void RecordThread::startWatchdog()
{
    m_endReported = false;
    checkTimer->start();
}

void RecordThread::stopWatchdog()
{
    checkTimer->stop();
}

bool RecordThread::watchdogActive() const
{
    return checkTimer->isActive();
}

void RecordThread::checkDownlods()
{
    if (downloadToken.exchange(false)) {
        m_endReported = false;
        const int seconds = downloadTime.fetch_add(3);
        if (seconds % 60 == 0)
            emit downloadTimer(QStringLiteral("%1min").arg(seconds / 60));
        return;
    }
    // No data since the last tick: the recording counts as ended, reported once per gap.
    if (m_endReported)
        return;
    m_endReported = true;
    emit downloadError(roomID);
}

QString RecordThread::partPath(const QString& path, int part)
{
    if (part <= 1)
        return path;
    QString base = path;
    if (base.endsWith(QLatin1String(".flv"), Qt::CaseInsensitive))
        base.chop(4);
    return QStringLiteral("%1_%2.flv").arg(base).arg(part);
}

bool RecordThread::pause(int ms) const
{
    QDeadlineTimer deadline(ms);
    while (recordToken && !deadline.hasExpired())
        msleep(50);
    return recordToken;
}

void RecordThread::run()
{
    const QString path = savePath();
    int part = 1;
    bool firstPart = true;
    while (recordToken) {
        QString fileName = partPath(path, part);
        // Later parts never overwrite a file that is there already.
        while (!firstPart && QFileInfo::exists(fileName))
            fileName = partPath(path, ++part);
        bool fileCreated = false;
        QElapsedTimer partClock;
        partClock.start();
        const PartEnd end = recordPart(fileName, firstPart, fileCreated);
        if (fileCreated) {
            firstPart = false;
            ++part;
        }
        if (end == PartEnd::Stopped)
            break;
        // A service that answers at once without a stream, or with a body that ends at once,
        // is asked again after the same pause: a part per answer would otherwise fill the
        // folder with files as fast as the answers come.
        const bool quick = partClock.elapsed() < kRetryMs;
        if ((end == PartEnd::Nothing || quick) && !pause(kRetryMs))
            break;
    }
}

RecordThread::PartEnd RecordThread::recordPart(const QString& fileName, bool firstPart, bool& fileCreated)
{
    const service::HttpResult answer = service::ServiceSession::instance().apiGet(
        service::playUrl(roomID, kBestQuality), kRequestTimeoutMs, &recordToken);
    if (!recordToken)
        return PartEnd::Stopped;
    if (!answer.ok) {
        service::report(service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, answer.error));
        return PartEnd::Nothing;
    }
    QString error;
    const std::optional<QUrl> streamUrl = service::readStreamUrl(answer.body, &error);
    if (!streamUrl) {
        service::report(service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, error));
        return PartEnd::Nothing;
    }

    service::StreamReader stream;
    stream.setReadTimeout(m_stallMs);
    if (!stream.open(*streamUrl, service::kStreamAgent, recordToken, kRequestTimeoutMs)) {
        if (stream.stopped() || !recordToken)
            return PartEnd::Stopped;
        service::report(
            service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, stream.errorString()));
        return PartEnd::Nothing;
    }
    if (!recordToken)
        return PartEnd::Stopped;

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        service::report(service::Severity::Handled,
            QStringLiteral("recorder %1: cannot open %2: %3").arg(roomID, fileName, file.errorString()));
        return PartEnd::Nothing;
    }
    fileCreated = true;
    if (firstPart)
        downloadTime = 0;

    bool wrote = false;
    QByteArray piece;
    for (;;) {
        if (!recordToken)
            return PartEnd::Stopped;
        const service::StreamReader::Read read = stream.readPiece(piece);
        if (read == service::StreamReader::Read::End)
            break;
        if (read == service::StreamReader::Read::Failed) {
            service::report(
                service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, stream.errorString()));
            break;
        }
        if (piece.isEmpty() || !recordToken)
            continue;
        if (file.write(piece) != piece.size()) {
            service::report(service::Severity::Handled,
                QStringLiteral("recorder %1: cannot write %2: %3").arg(roomID, fileName, file.errorString()));
            return PartEnd::Stopped;
        }
        // Written at once, so a recording cut off by a crash or power loss keeps what came.
        file.flush();
        downloadToken = true;
        wrote = true;
    }
    return wrote ? PartEnd::Wrote : PartEnd::Nothing;
}

} // namespace cards
