/*
 * Keeps a recording's comments in an XML file beside each video part. start subscribes to the
 * room's feed; partStarted opens the part's file, and comments and super chats from the feed are
 * appended to it until partEnded, stop or the next partStarted closes it. A file whose close fails
 * is kept and tried again every kEndAgainMs, and at every later close, until a close succeeds.
 */
#include "cards/RecordingComments.h"

#include "danmaku/CommentXmlFile.h"
#include "danmaku/RoomFeeds.h"
#include "service/Report.h"

#include <algorithm>
#include <utility>

namespace cards {

RecordingComments::RecordingComments(const QString& roomId, QObject* parent)
    : QObject(parent)
    , m_roomId(roomId)
{
    m_endAgain.setInterval(kEndAgainMs);
    connect(&m_endAgain, &QTimer::timeout, this, &RecordingComments::endUnended);
}

RecordingComments::~RecordingComments()
{
    stop();
}

void RecordingComments::start()
{
    // A recording that is started again keeps the feed it already holds.
    if (m_feed)
        return;
    m_feed = danmaku::RoomFeeds::ofRun().subscribe(m_roomId);
    connect(m_feed.get(), &danmaku::RoomFeed::comment, this, &RecordingComments::take);
    connect(m_feed.get(), &danmaku::RoomFeed::superChat, this, &RecordingComments::takeSuperChat);
}

void RecordingComments::stop()
{
    m_feed.reset();
    closePart();
}

void RecordingComments::partStarted(const QString& videoPath, qint64 startMs)
{
    closePart();
    // Without a feed (before start or after stop) no file is made for the part.
    if (!m_feed)
        return;
    m_file = std::make_unique<danmaku::CommentXmlFile>(danmaku::CommentXmlFile::pathBeside(videoPath));
    // The write failure report is given once per part, so it is rearmed here.
    m_writeFailed = false;
    if (!m_file->open(startMs)) {
        service::report(service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot create %2: %3; the part's comments are not kept")
                .arg(m_roomId, m_file->path(), m_file->errorString()));
        // With no file, write drops every comment of this part.
        m_file.reset();
    }
}

void RecordingComments::partEnded()
{
    closePart();
}

void RecordingComments::closePart()
{
    // Files that failed to end earlier get another try at each close, not only on the timer.
    endUnended();
    if (!m_file)
        return;
    if (!m_file->close()) {
        service::report(service::Severity::Handled,
            QStringLiteral("recorder %1: cannot end %2: %3; it is ended once there is room")
                .arg(m_roomId, m_file->path(), m_file->errorString()));
        // The file is kept, not dropped, so its ending can be tried again; the reset below then
        // clears the moved-from pointer.
        m_unended.push_back(std::move(m_file));
        m_endAgain.start();
    }
    m_file.reset();
}

void RecordingComments::endUnended()
{
    // A file whose close now succeeds leaves the list; one that fails again stays for the next
    // try.
    m_unended.erase(std::remove_if(m_unended.begin(), m_unended.end(),
                        [](const std::unique_ptr<danmaku::CommentXmlFile>& file) { return file->close(); }),
        m_unended.end());
    if (m_unended.empty())
        m_endAgain.stop();
}

void RecordingComments::take(const QString&, const danmaku::Comment& comment)
{
    write(comment);
}

void RecordingComments::takeSuperChat(const QString&, const danmaku::SuperChat& superChat)
{
    write(superChat);
}

template <typename Line> void RecordingComments::write(const Line& line)
{
    if (!m_file)
        return;
    // std::exchange sets the flag and returns its old value, so only the first failed append of a
    // part is reported.
    if (!m_file->append(line) && !std::exchange(m_writeFailed, true))
        service::report(service::Severity::Unhandled,
            QStringLiteral("recorder %1: cannot write %2: %3").arg(m_roomId, m_file->path(), m_file->errorString()));
}

} // namespace cards
