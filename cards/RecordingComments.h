#pragma once

#include "danmaku/Comment.h"
#include "danmaku/SuperChat.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace danmaku {
class CommentXmlFile;
class RoomFeed;
} // namespace danmaku

namespace cards {

// The comments of a recording, written beside each part's video file ("<part>.xml", see
// danmaku::CommentXmlFile) while the part is recorded. They come from the room's feed in the
// run's danmaku::RoomFeeds, held while the recording runs: the one connection to the room,
// shared with the tiles that show it, or begun for the recording when none does. Lives on the
// GUI thread, owned by the card's recorder.
class RecordingComments : public QObject
{
    Q_OBJECT

public:
    static constexpr int kEndAgainMs = 5000; // how often a file not yet ended is tried again

    explicit RecordingComments(const QString& roomId, QObject* parent = nullptr);
    ~RecordingComments() override;

    // The recording began: comments are gathered from now on.
    void start();
    // The recording is over: the open part's file is closed and the room's feed left.
    void stop();
    // A part's first bytes were written to videoPath at startMs (ms since the epoch).
    void partStarted(const QString& videoPath, qint64 startMs);
    // The part's video file was closed.
    void partEnded();

private:
    void take(const QString& roomId, const danmaku::Comment& comment);
    void takeSuperChat(const QString& roomId, const danmaku::SuperChat& superChat);
    // Writes one line of the room's into the part's file, and tells the first failure.
    template <typename Line> void write(const Line& line);
    void closePart();
    void endUnended();

    const QString m_roomId;
    std::unique_ptr<danmaku::RoomFeed> m_feed; // held while the recording runs
    std::unique_ptr<danmaku::CommentXmlFile> m_file;
    bool m_writeFailed = false; // told once per part
    std::vector<std::unique_ptr<danmaku::CommentXmlFile>> m_unended; // their "</i>" is still to come
    QTimer m_endAgain;
};

} // namespace cards
