#pragma once

#include <QImage>
#include <QThread>
#include <atomic>

namespace support {

// Fetches the payment code picture once for the support dialog and hands it on decoded.
// Lives on the GUI thread, runs on its own; a picture that cannot be fetched or decoded (or
// is larger than 4096 x 4096) hands on nothing and is reported on standard error.
class DownloadQR : public QThread
{
    Q_OBJECT

public:
    static constexpr int kMaxSide = 4096;
    static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

    explicit DownloadQR(QObject* parent = nullptr);
    ~DownloadQR() override;

    // The picture in bytes, or a null image with the reason in error when the bytes are not a
    // picture or it is larger than kMaxSide in either direction (checked before decoding).
    static QImage decodePicture(const QByteArray& bytes, QString* error = nullptr);

signals:
    void img(const QImage& picture);

protected:
    void run() override;

private:
    void fetchPicture();

    std::atomic<bool> keepGoing {true};
};

} // namespace support
