#pragma once

#include <QStringList>
#include <QThread>
#include <atomic>

namespace cards {

// Downloads the code-hosting page of the program's own streamer list and hands on its rows
// as file lines "name,room,group\n"; the dialog writes them for the next start. Lives on the
// GUI thread, runs on its own; failures go to standard output.
class DownloadVTBList : public QThread
{
    Q_OBJECT

public:
    // A list page this large is refused rather than read.
    static constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;

    explicit DownloadVTBList(QObject* parent = nullptr);
    ~DownloadVTBList() override;

signals:
    void vtbList(const QStringList& lines);

protected:
    void run() override;

private:
    void downloadList();

    std::atomic<bool> keepGoing {true};
};

} // namespace cards
