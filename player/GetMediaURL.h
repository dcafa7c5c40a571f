#pragma once

#include "service/Quality.h"

#include <QString>
#include <QThread>
#include <atomic>

class QTimer;

namespace player {

// GetMediaURL — the stream fetcher.
// A tile's stream fetcher: takes the room's live stream from the stream road
// (service::StreamRoad, the same a recording takes), appends it piece by piece to the tile's
// cache file and hands the file name to the tile once enough has arrived to start playing. The object lives on the GUI
// thread with its watchdog timer; each run executes on the fetcher's own thread, its loop the stream pump
// (service::StreamPump) a recording's part runs too. One run at a time: a start while a run is going is dropped, and
// the tile's watchdogs bring the next start about. The tile tells it what it wants (fetch, stop); the flags below are
// the run's own.
class GetMediaURL : public QThread
{
    Q_OBJECT

public:
    // Pieces per run after which the tile reloads: 1000 MiB of stream at full pieces.
    static constexpr int kSizeCap = 2048000;

    GetMediaURL(int id, const QString& cacheFolder, QObject* parent = nullptr);
    ~GetMediaURL() override;

    // The tile wants room's stream at quality in its cache file, the download watchdog looking
    // every watchdogMs: a run begins (see startFetch) and the watchdog with it.
    void fetch(const QString& roomID, int quality, int watchdogMs);
    // The tile wants no download: the run ends at its next piece (and deletes its file), the
    // watchdog stops, and a start waiting for a stopped run is called off.
    void stop();
    // A fetch stands (no stop since).
    bool wanted() const { return recordToken; }
    // A fetch stands and its run is going.
    bool fetching() const { return recordToken && isRunning(); }

    void setConfig(const QString& roomID, int quality);

    // Raises recordToken and begins a run, unless a run is still going. A start made while a
    // run that was told to stop is on its way out begins as soon as that run has ended,
    // provided the download watchdog still runs then (the owner still wants the download).
    void startFetch();

    // Pieces written before the file is handed to the player; 0 for an unknown quality code.
    static int startThreshold(int quality);

    // "<cacheFolder>/<id>.<container>": the container the stream comes in ("flv", "ts", "mp4").
    QString cacheFileName(const QString& container = QStringLiteral("flv")) const;

    // Lets a test see the size cap reached without writing 1000 MiB.
    void setSizeCapForTest(int pieces) { sizeCap = pieces > 0 ? pieces : kSizeCap; }

    const int id;
    const QString cacheFolder;
    QString roomID; // the room of the last fetch
    int quality = service::kDefaultQuality.code();
    std::atomic<quint64> piecesWritten {0}; // pieces written by every run so far; only grows

signals:
    void cacheName(const QString& fileName);
    // The stream of room's run carries this quality, and the room accepts these codes (told
    // once per run, when the service says; accepted may be empty).
    void qualityReceived(const QString& room, int quality, const QList<int>& accepted);
    void downloadError();

public slots:
    void checkDownloads();

protected:
    void run() override;

private:
    void startAfterEndedRun();

    std::atomic<bool> recordToken {false}; // keep going; lowered by stop
    std::atomic<bool> downloadToken {false}; // raised by every written piece, lowered by the watchdog
    QTimer* checkTimer; // the download watchdog, run by fetch and stop

    std::atomic<int> sizeCap {kSizeCap};
    bool restartPending = false; // GUI thread only
};

} // namespace player
