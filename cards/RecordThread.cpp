#include "cards/RecordThread.h"

#include "cards/RecordingComments.h"
#include "service/FileNames.h"
#include "service/Report.h"
#include "service/RetryPauses.h"
#include "service/StreamFile.h"
#include "service/StreamRoad.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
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
    , m_comments(new RecordingComments(roomID, this))
{
    connect(this, &RecordThread::partStarted, m_comments, &RecordingComments::partStarted);
    connect(this, &RecordThread::partEnded, m_comments, &RecordingComments::partEnded);
    checkTimer->setInterval(kWatchdogMs);
    connect(checkTimer, &QTimer::timeout, this, &RecordThread::checkDownlods);
    connect(this, &QThread::finished, this, &RecordThread::runEnded);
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
    begin();
}

void RecordThread::begin()
{
    m_startPending = false;
    m_endReported = false;
    m_reportWhenEnded = false;
    m_part = 1;
    recordToken = true;
    m_comments->start();
    start();
}

void RecordThread::stopRecording()
{
    m_startPending = false;
    recordToken = false;
}

void RecordThread::endRecording()
{
    recordToken = false;
    if (!std::exchange(m_startPending, false) && isRunning()) {
        m_reportWhenEnded = true;
        return;
    }
    // Not from here: the card panel ends recordings while it goes through a poll's records,
    // and the report opens a message box.
    QMetaObject::invokeMethod(this, &RecordThread::reportEnd, Qt::QueuedConnection);
}

void RecordThread::runEnded()
{
    m_comments->stop();
    const End end = m_end.exchange(End::Stopped);
    if (std::exchange(m_reportWhenEnded, false) || end != End::Stopped)
        reportEnd();
    if (m_startPending)
        begin();
}

void RecordThread::reportEnd()
{
    if (std::exchange(m_endReported, true))
        return;
    emit downloadError(roomID);
}

void RecordThread::startWatchdog()
{
    m_shownPart = 1;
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

QString RecordThread::timeText(int minutes, int part)
{
    if (part <= 1)
        return QStringLiteral("%1min").arg(minutes);
    return QStringLiteral("%1min 第%2段").arg(minutes).arg(part);
}

void RecordThread::checkDownlods()
{
    // A tick without data says nothing for itself: a stall is bridged into a new part by the
    // run, and a recording that stopped for good is reported as it stops.
    if (!downloadToken.exchange(false))
        return;
    const int seconds = downloadTime.fetch_add(3);
    const int part = m_part;
    if (seconds % 60 == 0 || part != m_shownPart) {
        m_shownPart = part;
        emit downloadTimer(timeText(seconds / 60, part));
    }
}

QString RecordThread::partPath(const QString& path, int part, const QString& container)
{
    const QString suffix = QLatin1Char('.') + container;
    const QString flv = QStringLiteral(".flv");
    if (part <= 1)
        return service::streamFilePath(path, container);
    QString base = path;
    if (base.endsWith(suffix, Qt::CaseInsensitive))
        base.chop(suffix.size());
    else if (base.endsWith(flv, Qt::CaseInsensitive))
        base.chop(flv.size());
    return QStringLiteral("%1_%2%3").arg(base).arg(part).arg(suffix);
}

bool RecordThread::pause(int ms) const
{
    QDeadlineTimer deadline(ms);
    while (recordToken && !deadline.hasExpired())
        msleep(qBound<qint64>(1, deadline.remainingTime(), 50));
    return recordToken;
}

void RecordThread::run()
{
    const QString path = savePath();
    int part = 1;
    int failures = 0;
    End end = End::Stopped;
    while (recordToken) {
        QElapsedTimer partClock;
        partClock.start();
        const PartEnd partEnd = recordPart(path, part);
        if (partEnd == PartEnd::Stopped)
            break;
        if (partEnd == PartEnd::FileFailed) {
            end = End::FileFailed;
            break;
        }
        if (partEnd == PartEnd::Wrote) {
            failures = 0;
            // A service that hands out a stream that ends at once is not asked again at once:
            // a part per answer would fill the folder as fast as the answers come.
            if (partClock.elapsed() < kQuickPartMs && !pause(kQuickPartMs))
                break;
            continue;
        }
        if (++failures >= kGiveUpAttempts) {
            service::report(service::Severity::Unhandled,
                QStringLiteral("recorder %1: no stream in %2 attempts in a row; the recording ends")
                    .arg(roomID)
                    .arg(failures));
            end = End::GaveUp;
            break;
        }
        if (!pause(int(qint64(service::retryPauseMs(failures - 1)) * m_pauseUnitMs / 1000)))
            break;
    }
    if (end != End::Stopped)
        recordToken = false; // over for good: nothing is recording any more
    m_end = end;
}

RecordThread::PartEnd RecordThread::recordPart(const QString& path, int& part)
{
    service::StreamRoad road(roomID, kBestQuality, recordToken);
    road.setSilenceBound(m_stallMs);
    road.setRequestTimeout(kRequestTimeoutMs);
    switch (road.open()) {
    case service::StreamRoad::Opened::Stream:
        break;
    case service::StreamRoad::Opened::Stopped:
        return PartEnd::Stopped;
    case service::StreamRoad::Opened::NoAddress:
    case service::StreamRoad::Opened::NoStream:
        service::report(service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, road.errorString()));
        return PartEnd::Nothing;
    }

    QString fileName = partPath(path, part, road.container());
    // Later parts never overwrite a file that is there already.
    while (part > 1 && QFileInfo::exists(fileName))
        fileName = partPath(path, ++part, road.container());
    service::StreamFile file(fileName);
    if (!file.open()) {
        service::report(service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot create %2: %3").arg(roomID, fileName, file.errorString()));
        return PartEnd::FileFailed;
    }
    if (part == 1)
        downloadTime = 0;
    m_part = part;

    PartEnd end = PartEnd::Nothing;
    QByteArray piece;
    while (end == PartEnd::Nothing) {
        if (!recordToken) {
            end = PartEnd::Stopped;
            break;
        }
        const service::StreamRoad::Read read = road.readPiece(piece);
        if (read == service::StreamRoad::Read::End)
            break;
        if (read == service::StreamRoad::Read::Failed) {
            service::report(
                service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, road.errorString()));
            break;
        }
        if (piece.isEmpty())
            continue;
        if (!recordToken) {
            end = PartEnd::Stopped;
            break;
        }
        // Written through at once, so a recording cut off by a crash or power loss keeps what
        // came, and a full disk is known at the piece it could not take.
        const bool first = file.written() == 0;
        if (!file.append(piece) || !file.flush()) {
            service::report(service::Severity::Unhandled,
                QStringLiteral("recorder %1: cannot write %2: %3").arg(roomID, fileName, file.errorString()));
            end = PartEnd::FileFailed;
            break;
        }
        if (first)
            emit partStarted(fileName, QDateTime::currentMSecsSinceEpoch());
        downloadToken = true;
    }
    if (file.written() > 0)
        emit partEnded();
    if (file.written() == 0 && part > 1 && end != PartEnd::FileFailed) {
        file.remove(); // a later part that got nothing leaves nothing behind
    } else if (file.written() > 0) {
        ++part;
        if (end == PartEnd::Nothing)
            end = PartEnd::Wrote;
    }
    return end;
}

} // namespace cards
