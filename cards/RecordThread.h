#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>

class QTimer;

namespace cards {

class RecordingComments;

// A room's recorder, the one the room has (cards::Recordings hands it out): records the room's
// live stream at the best quality into a file, through the stream road the tiles use too
// (service::StreamRoad). The object, its state, its watchdog and the end report live on the GUI
// thread; each recording runs on the recorder's own thread. The cards of its room show its state
// (stateChanged) and command it; none of them owns it.
//
// Its state: Idle, Waiting (for the room to go live, with a save path chosen) or Recording. The
// watchdog runs exactly while it is Recording.
//
// A recording goes on while recordToken is up. When its stream ends, stalls for 30 s or
// breaks, the recorder asks for a fresh stream and goes on into a new part beside the first,
// "<name>_2.flv", "<name>_3.flv" and so on (".ts" or ".mp4" for streams in those containers), so that a broken
// connection costs a gap, not the rest of the recording; the watchdog's minute text names the part from the second one
// on. A stream that cannot be had (the play address fails, the host refuses, nothing comes) is asked for again after 1,
// 2, 4, 8, 16 and then every 30 s, and after kGiveUpAttempts such attempts in a row (about five minutes) the recorder
// gives up. Only a part that ran (kept going for kQuickPartMs) shows that the stream can be had: a part that ended
// sooner counts as a failed attempt, whatever it wrote, so a service that hands out streams that end at once gets the
// same pauses and the same give-up, not a new part every few seconds for ever.
//
// Files are named from the whole chosen name: only a stream extension (".flv", ".ts", ".mp4") is ever replaced.
// No file is written over except the chosen one itself (the save dialog asked before it let the user pick a file that
// is there): a part whose video or comments file name is taken moves on to the next free number, part 1 as well.
//
// A disk that fills while a part is written ends the part with the whole pieces it took; the recording then waits
// for room as it waits for a stream (the same pauses and give-up), and goes on into a new part. A file that takes
// nothing at all at the start of a recording (it cannot be created or written) ends the recording at once.
//
// The room's comments are written beside each part ("<name>.xml", "<name>_2.xml", see
// RecordingComments) from the part's first bytes until it closes.
//
// The end report (downloadError) comes once per recording, when it has stopped for good: it
// gave up, its file could not be created or written, or endRecording ended it (its room went
// offline). The user's own stop (stopRecording) brings none.
class RecordThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kWatchdogMs = 3000;
    static constexpr int kStallMs = 30000; // a stream silent this long ends its part
    static constexpr int kQuickPartMs = 10000; // a part shorter than this did not run: a failed attempt
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kGiveUpAttempts = 15; // attempts in a row without a stream: 1+2+4+8+16+9×30 s of pauses

    enum class State { Idle, Waiting, Recording };
    Q_ENUM(State)

    explicit RecordThread(const QString& roomID, QObject* parent = nullptr);
    ~RecordThread() override;

    // The file the user chose in the save dialog (which asked before it let an existing file
    // be chosen): part 1 of an FLV stream may replace it.
    void setSavePath(const QString& path);
    QString savePath() const;

    State state() const { return m_state; }

    // Waiting: a recording into the save path begins once its room goes live (startRecording).
    void waitForLive();
    // Recording: raises recordToken and begins a recording, and the watchdog. If the previous
    // recording is still ending (it was stopped and has not left its read yet), the new one
    // begins once it has ended.
    void startRecording();
    // The user's stop, Idle: lowers recordToken; the recording stops at its next piece (within
    // 100 ms while it waits), and a recording waiting to begin is called off. No end report.
    void stopRecording();
    // The recording is over for good (its room is no longer live), Idle: it stops as with
    // stopRecording, and its end is reported once it has stopped.
    void endRecording();

    bool watchdogActive() const;
    // The watchdog's last minute text of the recording going on (see timeText): empty before
    // its first tick that saw data, and while not Recording. A card made for the room while it
    // records starts from it.
    QString timeShown() const { return m_timeShown; }

    // The file of part n of a recording into path, for a stream in container ("flv", "ts",
    // "mp4"): path itself for part 1 of an FLV stream, else path with ".flv" replaced by (or,
    // for another ending, followed by) ".<container>"; then "<path without its extension>_<n>.<container>".
    static QString partPath(const QString& path, int part, const QString& container = QStringLiteral("flv"));
    // The watchdog's text for the card's state line: "3min", and from the second part on
    // "3min 第2段".
    static QString timeText(int minutes, int part);

    // Let a test see a stall and a give-up without waiting for them: a stream silent for ms
    // ends its part; the pauses between attempts become ms × 1, 2, 4, 8, 16, 30.
    void setStallForTest(int ms) { m_stallMs = ms; }
    void setRetryPauseUnitForTest(int ms) { m_pauseUnitMs = ms; }

    const QString roomID;
    std::atomic<bool> recordToken {false};
    std::atomic<bool> downloadToken {false};
    std::atomic<int> downloadTime {0};
    QTimer* checkTimer;

signals:
    void stateChanged(cards::RecordThread::State state);
    void downloadTimer(const QString& text);
    void downloadError(const QString& roomID);
    // From the recording's thread: a part's first bytes went into videoPath at startMs
    // (milliseconds since the epoch); the part's file was closed.
    void partStarted(const QString& videoPath, qint64 startMs);
    void partEnded();

public slots:
    void checkDownloads();

protected:
    void run() override;

private:
    // How a run ended; told by the run to the GUI thread through m_end.
    enum class End { Stopped, GaveUp, FileFailed };
    // Wrote: the stream ended or broke after data went into the part; WriteFailed: the disk
    // took no more (what it took is in the part).
    enum class PartEnd { Wrote, Nothing, Stopped, FileFailed, WriteFailed };

    // One attempt: a stream from the road into the file of part part (moved on past the
    // names that are taken). recordedBefore: this recording has written before; wrote: this
    // attempt did.
    PartEnd recordPart(const QString& path, int& part, bool recordedBefore, bool& wrote);
    bool pause(int ms) const;
    void setState(State state);
    void begin();
    void runEnded();
    void reportEnd();

    mutable QMutex m_pathMutex;
    QString m_savePath; // guarded by m_pathMutex
    std::atomic<int> m_stallMs {kStallMs};
    std::atomic<int> m_pauseUnitMs {1000};
    std::atomic<int> m_part {1}; // the part being recorded
    std::atomic<End> m_end {End::Stopped};
    int m_shownPart = 1; // GUI thread only: the part the last minute text named
    bool m_endReported = false; // GUI thread only: this recording's end was reported
    bool m_reportWhenEnded = false; // GUI thread only: endRecording came while the run was going
    bool m_startPending = false; // GUI thread only
    State m_state = State::Idle; // GUI thread only
    QString m_timeShown; // GUI thread only
    RecordingComments* m_comments;
};

} // namespace cards
