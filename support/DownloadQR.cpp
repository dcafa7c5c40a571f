/*
 * Fetches the payment picture on the thread and emits it decoded. fetchPicture downloads with a
 * byte cap and the keepGoing flag, and decodePicture checks the picture's size before decoding it.
 * Any failure is reported and ends the run with no emission. The destructor clears keepGoing and
 * waits, so the thread has finished before the object goes.
 */
#include "support/DownloadQR.h"

#include "service/Agents.h"
#include "service/Endpoints.h"
#include "service/HttpRequest.h"
#include "service/Report.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace support {

DownloadQR::DownloadQR(QObject* parent)
    : QThread(parent)
{ }

DownloadQR::~DownloadQR()
{
    // keepGoing, which fetchPicture passes to httpGetWhile, is cleared before wait blocks until
    // run has returned.
    keepGoing = false;
    wait();
}

QImage DownloadQR::decodePicture(const QByteArray& bytes, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes from the header, so an oversized picture is refused before its pixels are
    // decoded; an invalid size is refused as not a picture.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) {
        if (error) {
            *error = size.isValid()
                ? QStringLiteral("payment picture: %1 x %2 is too large").arg(size.width()).arg(size.height())
                : QStringLiteral("payment picture: not a picture (%1)").arg(reader.errorString());
        }
        return {};
    }
    const QImage picture = reader.read();
    if (picture.isNull() && error)
        *error = QStringLiteral("payment picture: %1").arg(reader.errorString());
    return picture;
}

void DownloadQR::run()
{
    fetchPicture();
}

void DownloadQR::fetchPicture()
{
    const service::HttpResult result = service::httpGetWhile(QUrl(service::Endpoints::current().paymentImage),
        keepGoing, service::kPageAgent, service::kWorkerTimeoutMs, kMaxBytes);
    if (!result.ok) {
        service::report(service::Severity::Unhandled, QStringLiteral("payment picture: %1").arg(result.error));
        return;
    }
    QString error;
    const QImage picture = decodePicture(result.body, &error);
    if (picture.isNull()) {
        service::report(service::Severity::Unhandled, error);
        return;
    }
    // Emitted from the worker thread, so a receiver living on the GUI thread gets it through a
    // queued call.
    emit img(picture);
}

} // namespace support
