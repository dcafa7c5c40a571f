#include "cards/RecordingComments.h"

#include "danmaku/CommentTap.h"
#include "danmaku/CommentXmlFile.h"
#include "danmaku/remoteThread.h"
#include "service/Report.h"

#include <algorithm>
#include <utility>

namespace cards {

RecordingComments::RecordingComments(const QString& roomId, QObject* parent)
    : QObject(parent)
    , m_roomId(roomId)
{
    m_ownDelay.setSingleShot(true);
    m_ownDelay.setInterval(kOwnConnectionDelayMs);
    connect(&m_ownDelay, &QTimer::timeout, this, [this] {
        if (!danmaku::CommentTap::ofRun().isOpen(m_roomId))
            startOwnConnection();
    });
    m_endAgain.setInterval(kEndAgainMs);
    connect(&m_endAgain, &QTimer::timeout, this, &RecordingComments::endUnended);
}

RecordingComments::~RecordingComments()
{
    stop();
}

void RecordingComments::start()
{
    if (std::exchange(m_running, true))
        return;
    danmaku::CommentTap& tap = danmaku::CommentTap::ofRun();
    connect(&tap, &danmaku::CommentTap::openChanged, this, &RecordingComments::tapChanged);
    connect(&tap, &danmaku::CommentTap::comment, this, &RecordingComments::takeFromTap);
    if (!tap.isOpen(m_roomId))
        startOwnConnection();
}

void RecordingComments::stop()
{
    if (std::exchange(m_running, false))
        disconnect(&danmaku::CommentTap::ofRun(), nullptr, this, nullptr);
    m_ownDelay.stop();
    stopOwnConnection();
    closePart();
}

void RecordingComments::partStarted(const QString& videoPath, qint64 startMs)
{
    closePart();
    if (!m_running)
        return;
    m_file = std::make_unique<danmaku::CommentXmlFile>(danmaku::CommentXmlFile::pathBeside(videoPath));
    m_writeFailed = false;
    if (!m_file->open(startMs)) {
        service::report(service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot create %2: %3; the part's comments are not kept")
                .arg(m_roomId, m_file->path(), m_file->errorString()));
        m_file.reset();
    }
}

void RecordingComments::partEnded()
{
    closePart();
}

void RecordingComments::closePart()
{
    endUnended();
    if (!m_file)
        return;
    if (!m_file->close()) {
        service::report(service::Severity::Handled,
            QStringLiteral("recorder %1: cannot end %2: %3; it is ended once there is room")
                .arg(m_roomId, m_file->path(), m_file->errorString()));
        m_unended.push_back(std::move(m_file));
        m_endAgain.start();
    }
    m_file.reset();
}

void RecordingComments::endUnended()
{
    m_unended.erase(std::remove_if(m_unended.begin(), m_unended.end(),
                        [](const std::unique_ptr<danmaku::CommentXmlFile>& file) { return file->close(); }),
        m_unended.end());
    if (m_unended.empty())
        m_endAgain.stop();
}

void RecordingComments::tapChanged(const QString& roomId, bool open)
{
    if (roomId != m_roomId)
        return;
    if (open) {
        m_ownDelay.stop();
        stopOwnConnection();
    } else {
        m_ownDelay.start();
    }
}

void RecordingComments::takeFromTap(const QString& roomId, const danmaku::Comment& comment)
{
    // While the own connection runs, its comments are the ones taken: a tile's copies of the
    // same comments would come twice.
    if (!m_own)
        take(roomId, comment);
}

void RecordingComments::take(const QString& roomId, const danmaku::Comment& comment)
{
    if (roomId != m_roomId || !m_file)
        return;
    if (!m_file->append(comment) && !std::exchange(m_writeFailed, true))
        service::report(service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot write %2: %3").arg(m_roomId, m_file->path(), m_file->errorString()));
}

void RecordingComments::startOwnConnection()
{
    if (m_own)
        return;
    m_own = std::make_unique<danmaku::remoteThread>(m_roomId);
    connect(m_own.get(), &danmaku::remoteThread::message, this, &RecordingComments::take);
    m_own->start();
}

void RecordingComments::stopOwnConnection()
{
    if (!m_own)
        return;
    m_own->stop();
    m_own->wait();
    m_own.reset();
}

} // namespace cards
