/*
 * Draws pictures in memory with QPainter and encodes them to PNG or JPEG bytes, with colours
 * derived from an MD5 of the seed text so that the same uid or room id always gets the same
 * colours. The key frame also draws a bar whose place depends on the clock. The payment code is a
 * fixed bit pattern that is the same on every call.
 */
#include "PictureMaker.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>

namespace livesim {

namespace PictureMaker {

namespace {

// The first hash byte maps 0..255 onto a hue 0..359, and shift turns it round the wheel. Example:
// byte 128 gives hue 180, and with shift 180 it gives hue 0, the opposite colour.
QColor colourFor(const QString& seed, int shift = 0)
{
    const QByteArray hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Md5);
    return QColor::fromHsv((uchar(hash.at(0)) * 360 / 256 + shift) % 360, 160, 220);
}

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes;
}

} // namespace

QByteArray face(const QString& uid)
{
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(colourFor(uid));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourFor(uid, 180));
    // The head and the shoulders use the shifted colour, so they always contrast with the
    // background fill.
    painter.drawEllipse(QRectF(30, 18, 60, 60));
    painter.drawEllipse(QRectF(10, 82, 100, 80));
    return encode(image, "PNG");
}

QByteArray keyFrame(const QString& roomId, const QString& title, qint64 nowMs)
{
    QImage image(320, 180, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 320, 180);
    gradient.setColorAt(0, colourFor(roomId));
    gradient.setColorAt(1, colourFor(roomId, 120));
    painter.fillRect(image.rect(), gradient);
    // A bar that moves between polls, so a refreshed picture is visibly new.
    const int x = int((nowMs / 1000) % 32) * 10;
    painter.fillRect(QRect(x, 0, 10, 180), QColor(255, 255, 255, 120));
    painter.setPen(Qt::white);
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(
        image.rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, title + QLatin1Char('\n') + roomId);
    painter.end();
    return encode(image, "JPEG");
}

QByteArray paymentCode()
{
    QImage image(260, 338, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QByteArray hash = QCryptographicHash::hash("payment", QCryptographicHash::Sha256);
    // This draws a 21 x 21 grid of 10 px cells, one hash bit per cell. SHA-256 gives only 256 bits
    // for 441 cells, so the modulo wraps the byte index. Cell 256 reads byte 0, bit 0 again, and
    // repeats cell 0.
    for (int row = 0; row < 21; ++row) {
        for (int column = 0; column < 21; ++column) {
            const int bit = row * 21 + column;
            if (uchar(hash.at((bit / 8) % hash.size())) & (1 << (bit % 8)))
                painter.fillRect(QRect(25 + column * 10, 60 + row * 10, 10, 10), Qt::black);
        }
    }
    painter.end();
    return encode(image, "JPEG");
}

} // namespace PictureMaker

} // namespace livesim
