#pragma once

#include "danmaku/Comment.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace danmaku {
class CommentXmlFile;
class remoteThread;
} // namespace danmaku

namespace cards {

// The comments of a recording, written beside each part's video file ("<part>.xml", see
// danmaku::CommentXmlFile) while the part is recorded. They come from a tile that shows the
// room, through the run's comment tap, or, while no tile does, from a danmaku connection of
// the recording's own (which reconnects like a tile's). A tile that stops showing the room is
// given kOwnConnectionDelayMs to come back (a tile reloading its stream) before the recording
// joins the room itself. It listens to the tap only while the recording runs: every card has
// one of these, and the tap hands on every comment of every tile. Lives on the GUI thread,
// owned by the card's recorder.
class RecordingComments : public QObject
{
    Q_OBJECT

public:
    static constexpr int kOwnConnectionDelayMs = 5000;
    static constexpr int kEndAgainMs = 5000; // how often a file not yet ended is tried again

    explicit RecordingComments(const QString& roomId, QObject* parent = nullptr);
    ~RecordingComments() override;

    // The recording began: comments are gathered from now on.
    void start();
    // The recording is over: the open part's file is closed and the own connection ended.
    void stop();
    // A part's first bytes were written to videoPath at startMs (ms since the epoch).
    void partStarted(const QString& videoPath, qint64 startMs);
    // The part's video file was closed.
    void partEnded();

private:
    void tapChanged(const QString& roomId, bool open);
    void takeFromTap(const QString& roomId, const danmaku::Comment& comment);
    void take(const QString& roomId, const danmaku::Comment& comment);
    void startOwnConnection();
    void stopOwnConnection();
    void closePart();
    void endUnended();

    const QString m_roomId;
    bool m_running = false;
    std::unique_ptr<danmaku::remoteThread> m_own;
    std::unique_ptr<danmaku::CommentXmlFile> m_file;
    bool m_writeFailed = false; // told once per part
    QTimer m_ownDelay;
    std::vector<std::unique_ptr<danmaku::CommentXmlFile>> m_unended; // their "</i>" is still to come
    QTimer m_endAgain;
};

} // namespace cards
