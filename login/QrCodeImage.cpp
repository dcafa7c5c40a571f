#include "login/QrCodeImage.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace login {

namespace {

constexpr int kQuietZoneModules = 4;

struct QrCodeDeleter
{
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage qrCodeImage(const QByteArray& text, int moduleSize)
{
    if (text.isEmpty() || moduleSize < 1)
        return {};
    // Bytes as they are (no kanji or alphanumeric guessing), medium error correction.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeData(text.size(), reinterpret_cast<const unsigned char*>(text.constData()), 0, QR_ECLEVEL_M));
    if (!code)
        return {};
    const int modules = code->width;
    const int side = (modules + 2 * kQuietZoneModules) * moduleSize;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module's byte is its colour: 1 is black.
            if (code->data[y * modules + x] & 1)
                painter.fillRect((x + kQuietZoneModules) * moduleSize, (y + kQuietZoneModules) * moduleSize, moduleSize,
                    moduleSize, Qt::black);
        }
    }
    return image;
}

} // namespace login
