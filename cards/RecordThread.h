#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>

class QTimer;

namespace cards {

// A card's recorder: downloads the room's live stream at the best quality into an .flv file.
// The object, its watchdog and the end-reported flag live on the GUI thread; each recording
// runs on the recorder's own thread.
//
// A recording goes on while recordToken is up. When its stream ends, stalls for 30 s or
// breaks while the recording is still wanted, the recorder asks for a fresh stream address
// and goes on into a new file beside the first, "<name>_2.flv", "<name>_3.flv" and so on,
// so a broken connection costs a gap, not the rest of the recording. An attempt that brought
// nothing, or a part that ended within kRetryMs, is followed by a pause of kRetryMs.
class RecordThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kWatchdogMs = 3000;
    static constexpr int kStallMs = 30000; // a stream silent this long ends its part
    static constexpr int kRetryMs = 2000; // pause before asking again after an attempt that brought nothing
    static constexpr int kRequestTimeoutMs = 10000;

    explicit RecordThread(const QString& roomID, QObject* parent = nullptr);
    ~RecordThread() override;

    void setSavePath(const QString& path);
    QString savePath() const;

    // Raises recordToken and begins a recording. If the previous recording is still ending
    // (it was stopped and has not left its read yet), the new one begins once it has ended.
    void startRecording();
    // Lowers recordToken: the recording stops at its next piece (within 100 ms while it
    // waits), and a recording waiting to begin is called off.
    void stopRecording();

    // The watchdog: started with the end-reported flag cleared.
    void startWatchdog();
    void stopWatchdog();
    bool watchdogActive() const;

    // The file of part n of a recording into path: path itself for part 1, then
    // "<path without .flv>_<n>.flv".
    static QString partPath(const QString& path, int part);

    // Lets a test see a stall and a retry without waiting for them.
    void setStallForTest(int ms) { m_stallMs = ms; }

    const QString roomID;
    std::atomic<bool> recordToken {false};
    std::atomic<bool> downloadToken {false};
    std::atomic<int> downloadTime {0};
    QTimer* checkTimer;

signals:
    void downloadTimer(const QString& text);
    void downloadError(const QString& roomID);

public slots:
    void checkDownlods();

protected:
    void run() override;

private:
    enum class PartEnd { Wrote, Nothing, Stopped };
    // One stream address, one connection, one file. fileCreated tells whether the part's file exists now.
    PartEnd recordPart(const QString& fileName, bool firstPart, bool& fileCreated);
    bool pause(int ms) const;
    void startPendingRecording();

    mutable QMutex m_pathMutex;
    QString m_savePath; // guarded by m_pathMutex
    std::atomic<int> m_stallMs {kStallMs};
    bool m_endReported = false; // GUI thread only
    bool m_startPending = false; // GUI thread only
};

} // namespace cards
