/*
 * Downloads one image on a worker thread and emits it scaled. run checks that the address is a web
 * address, fetches it with byte and time limits while m_keepGoing holds, and hands the body to
 * decode, which checks the size in the header before reading any pixels and then scales the
 * result. setUrl and startDownload are both ignored while a download runs, so the address cannot
 * change under the thread.
 */
#include "cards/DownloadImage.h"

#include "service/HttpRequest.h"
#include "service/Report.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace cards {

DownloadImage::DownloadImage(int w, int h, QObject* parent)
    : QThread(parent)
    , w(w)
    , h(h)
{ }

DownloadImage::~DownloadImage()
{
    // Lowering the flag cuts short a download in flight, so wait() need not sit out its timeouts.
    m_keepGoing = false;
    wait();
}

void DownloadImage::setUrl(const QString& url)
{
    if (!isRunning())
        m_url = url;
}

void DownloadImage::startDownload()
{
    if (isRunning())
        return;
    start();
}

QUrl DownloadImage::requestUrl() const
{
    // Only the downloader made 60 wide adds the size suffix to the address; every other width asks
    // for the address as set.
    return QUrl(w == 60 ? m_url + QStringLiteral("@100w_100h.jpg") : m_url);
}

QImage DownloadImage::decode(const QByteArray& bytes, int w, int h)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, before a single pixel is allocated. A format that
    // does not tell it beforehand is not trusted either.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide)
        return QImage();
    QImage image = reader.read();
    // The decoded size is checked again, since the image read need not have the size its header
    // claimed.
    if (image.isNull() || image.width() > kMaxSide || image.height() > kMaxSide)
        return QImage();
    // The aspect ratio is ignored: a 100 × 100 avatar becomes 60 × 60 and a 1920 × 1080 frame
    // becomes 160 × 90.
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void DownloadImage::run()
{
    const QUrl url = requestUrl();
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        service::report(
            service::Severity::Handled, QStringLiteral("image download: not a web address: %1").arg(url.toString()));
        return;
    }
    const service::HttpResult answer
        = service::httpGetWhile(url, m_keepGoing, {}, kTimeoutMs, kMaxBytes, kTotalTimeoutMs);
    if (!answer.ok) {
        // A failure after the destructor lowered m_keepGoing is expected and not reported.
        if (m_keepGoing)
            service::report(service::Severity::Handled, QStringLiteral("image download: %1").arg(answer.error));
        return;
    }
    // A body that does not decode is still emitted, as the null image.
    emit img(decode(answer.body, w, h));
}

} // namespace cards
