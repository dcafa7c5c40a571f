#pragma once

#include <QString>
#include <QThread>
#include <atomic>

namespace player {

// A tile's cache export copier: copies the tile's cache file, which its stream fetcher may
// still be appending to, to a place the user chose. The object lives on the GUI thread and
// belongs to the tile; each copy runs on its own thread. One copy at a time: a start while a
// copy runs is dropped, and the report at its end names the destination that copy wrote.
//
// The copy goes into a temporary file beside the destination, which replaces the
// destination only once the whole copy is written: a copy that fails halfway never leaves a
// cut file under the chosen name, and a good file already there stays as it was.
class ExportCache : public QThread
{
    Q_OBJECT

public:
    explicit ExportCache(QObject* parent = nullptr);
    ~ExportCache() override;

    // Source and destination of the next copy. Ignored while a copy runs: that copy goes on
    // to the destination it was started with.
    void setArgs(const QString& ori, const QString& dst);

signals:
    void finish(bool success, const QString& destination);

protected:
    void run() override;

private:
    QString ori;
    QString dst;
    std::atomic<bool> keepGoing {true}; // cleared when the tile goes away
};

} // namespace player
