#pragma once

#include <QImage>
#include <QString>
#include <QThread>
#include <atomic>

namespace cards {

// Fetches one picture for a card (avatar or key frame) and hands it on scaled to the card's
// size. The object lives on the GUI thread; each download runs on its own thread, one at a
// time: a start while a download runs is dropped, and the next poll starts it again. That
// is why a download is bounded in bytes and in time, whatever the host does.
class DownloadImage : public QThread
{
    Q_OBJECT

public:
    // Decoded pictures larger than this on either side are taken as undecodable: a hostile
    // image host must not make the program allocate gigabytes.
    static constexpr int kMaxSide = 4096;
    // Answers larger than this are given up as soon as that is known, like the other pictures.
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;
    // The longest pause in an answer, and the longest a whole download may take: a key frame
    // asked for at one poll is given up before the next poll (20 s later) asks again, so a
    // host that trickles cannot keep the card's picture from ever being updated.
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kTotalTimeoutMs = 15000;

    DownloadImage(int w, int h, QObject* parent = nullptr);
    ~DownloadImage() override;

    void setUrl(const QString& url);
    // Begins a download of the address set, unless one is running.
    void startDownload();

    // The address asked for: the avatar (60 × 60) comes from the image host's 100 × 100 version.
    QUrl requestUrl() const;
    // bytes decoded and scaled to w × h; the null image when they do not decode or are too large.
    static QImage decode(const QByteArray& bytes, int w, int h);

    const int w;
    const int h;

signals:
    void img(const QImage& image);

protected:
    void run() override;

private:
    QString m_url; // set on the GUI thread while no download runs
    std::atomic<bool> m_keepGoing {true};
};

} // namespace cards
