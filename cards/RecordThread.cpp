#include "cards/RecordThread.h"

#include "cards/RecordingComments.h"
#include "danmaku/CommentXmlFile.h"
#include "service/FileNames.h"
#include "service/Quality.h"
#include "service/Report.h"
#include "service/RetryPauses.h"
#include "service/StreamFile.h"
#include "service/StreamPump.h"
#include "service/StreamRoad.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTimer>
#include <optional>
#include <utility>

namespace cards {

namespace {

// A recording keeps the best picture the program plays.
const int kBestQuality = service::playedCodes().last();
constexpr int kMaxNameTries = 1000; // a folder holding this many parts of one name is not looked through further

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
    connect(checkTimer, &QTimer::timeout, this, &RecordThread::checkDownloads);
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

void RecordThread::setState(State state)
{
    if (state == State::Recording) {
        if (m_state != State::Recording) {
            m_shownPart = 1;
            checkTimer->start();
        }
    } else {
        checkTimer->stop();
        m_timeShown.clear();
    }
    if (std::exchange(m_state, state) != state)
        emit stateChanged(state);
}

void RecordThread::waitForLive()
{
    if (m_state == State::Recording)
        return;
    setState(State::Waiting);
}

void RecordThread::startRecording()
{
    setState(State::Recording);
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
    setState(State::Idle);
    m_startPending = false;
    recordToken = false;
}

void RecordThread::endRecording()
{
    setState(State::Idle);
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
    // Given up or no file: the recording is over, and its room's cards offer a new one. A start
    // already waiting for this run begins its own recording below.
    if (end != End::Stopped && !m_startPending && !recordToken)
        setState(State::Idle);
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

void RecordThread::checkDownloads()
{
    // A tick without data says nothing for itself: a stall is bridged into a new part by the
    // run, and a recording that stopped for good is reported as it stops.
    if (!downloadToken.exchange(false))
        return;
    const int seconds = downloadTime.fetch_add(3);
    const int part = m_part;
    if (seconds % 60 == 0 || part != m_shownPart) {
        m_shownPart = part;
        m_timeShown = timeText(seconds / 60, part);
        emit downloadTimer(m_timeShown);
    }
}

QString RecordThread::partPath(const QString& path, int part, const QString& container)
{
    if (part <= 1)
        return service::streamFilePath(path, container);
    return QStringLiteral("%1_%2.%3").arg(service::withoutStreamExtension(path)).arg(part).arg(container);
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
    bool recorded = false;
    End end = End::Stopped;
    while (recordToken) {
        QElapsedTimer partClock;
        partClock.start();
        bool wrote = false;
        const PartEnd partEnd = recordPart(path, part, recorded, wrote);
        recorded = recorded || wrote;
        if (partEnd == PartEnd::Stopped)
            break;
        // A file that takes nothing from the start is no place for a recording; one that took
        // a while and then none is a disk that filled, and room may come back.
        if (partEnd == PartEnd::FileFailed || (partEnd == PartEnd::WriteFailed && !recorded)) {
            end = End::FileFailed;
            break;
        }
        if (partEnd == PartEnd::Wrote && partClock.elapsed() >= kQuickPartMs) {
            failures = 0;
            continue;
        }
        if (++failures >= kGiveUpAttempts) {
            service::report(service::Severity::Unhandled,
                QStringLiteral("recorder %1: no stream that runs in %2 attempts in a row; the recording ends")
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

RecordThread::PartEnd RecordThread::recordPart(const QString& path, int& part, bool recordedBefore, bool& wrote)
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

    // The first free part: neither its video file nor its comments file may be there, unless
    // it is the very file the user chose. Created exclusively, so a file that turns up between
    // the look and the creation is passed over too.
    std::optional<service::StreamFile> file;
    bool createdNew = true;
    for (int tries = 0;; ++tries, ++part) {
        if (tries == kMaxNameTries) {
            service::report(service::Severity::Unhandled,
                QStringLiteral("recorder %1: no free name for %2 in %3 tries").arg(roomID, path).arg(tries));
            return PartEnd::FileFailed;
        }
        const QString name = partPath(path, part, road.container());
        const bool chosen = name == path;
        if (QFileInfo::exists(danmaku::CommentXmlFile::pathBeside(name)) || (!chosen && QFileInfo::exists(name)))
            continue;
        file.emplace(name);
        createdNew = !chosen;
        if (file->create(chosen ? service::StreamFile::Creation::Replacing : service::StreamFile::Creation::NewOnly))
            break;
        if (file->alreadyThere())
            continue;
        service::report(service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot create %2: %3").arg(roomID, name, file->errorString()));
        return PartEnd::FileFailed;
    }
    const QString fileName = file->path();
    if (!recordedBefore)
        downloadTime = 0;
    m_part = part;

    PartEnd end = PartEnd::Nothing;
    service::StreamPump pump(road, *file, recordToken, downloadToken);
    switch (pump.run([&](quint64 pieces) {
        if (pieces == 1)
            emit partStarted(fileName, QDateTime::currentMSecsSinceEpoch());
    })) {
    case service::StreamPump::End::StreamEnded:
        break;
    case service::StreamPump::End::Stopped:
        end = PartEnd::Stopped;
        break;
    case service::StreamPump::End::StreamFailed:
        service::report(service::Severity::Handled, QStringLiteral("recorder %1: %2").arg(roomID, pump.errorString()));
        break;
    case service::StreamPump::End::WriteFailed: {
        // The refused piece is left out whole; a part that had taken some goes on once there is room.
        const bool goesOn = recordedBefore || file->written() > 0;
        service::report(goesOn ? service::Severity::Handled : service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot write %2: %3%4")
                .arg(roomID, fileName, pump.errorString(),
                    goesOn ? QStringLiteral("; the part ends there, and the recording goes on once there is room")
                           : QString()));
        end = PartEnd::WriteFailed;
        break;
    }
    }
    wrote = file->written() > 0;
    if (wrote) {
        emit partEnded();
        ++part;
        if (end == PartEnd::Nothing)
            end = PartEnd::Wrote;
    } else if (createdNew) {
        file->remove(); // a part that got nothing leaves nothing behind
    }
    return end;
}

} // namespace cards
