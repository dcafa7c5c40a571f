#pragma once

#include "service/Quality.h"

#include <QString>
#include <QThread>
#include <atomic>

class QTimer;

namespace player {

// A tile's stream fetcher: takes the room's live stream from the stream road
// (service::StreamRoad, the same a recording takes), appends it piece by piece to the tile's
// cache file and hands the file name to the tile once enough has arrived to start playing. The object lives on the GUI
// thread with its watchdog timer; each run executes on the fetcher's own thread. One run at a time: a start while a run
// is going is dropped, and the tile's watchdogs bring the next start about.
class GetMediaURL : public QThread
{
    Q_OBJECT

public:
    // Pieces per run after which the tile reloads: 1000 MiB of stream at full pieces.
    static constexpr int kSizeCap = 2048000;

    GetMediaURL(int id, const QString& cacheFolder, QObject* parent = nullptr);
    ~GetMediaURL() override;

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
    QString roomID = QStringLiteral("0");
    int quality = service::kDefaultQuality.code();
    std::atomic<bool> recordToken {false}; // keep going; cleared by the tile to stop the run
    std::atomic<bool> downloadToken {false}; // set by every written piece, cleared by the watchdog
    std::atomic<quint64> piecesWritten {0}; // pieces written by every run so far; only grows
    QTimer* checkTimer; // the download watchdog, started by the tile

signals:
    void cacheName(const QString& fileName);
    // The stream of room's run carries this quality, and the room accepts these codes (told
    // once per run, when the service says; accepted may be empty).
    void qualityReceived(const QString& room, int quality, const QList<int>& accepted);
    void downloadError();

public slots:
    void checkDownlods();

protected:
    void run() override;

private:
    void startAfterEndedRun();

    std::atomic<int> sizeCap {kSizeCap};
    bool restartPending = false; // GUI thread only
};

} // namespace player
