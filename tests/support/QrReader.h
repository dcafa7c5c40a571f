#pragma once

#include <QImage>
#include <QString>

// The text of the QR code in image, as a QR reader (zbarimg) decodes it; empty when it finds none.
QString readQrCode(const QImage& image);
