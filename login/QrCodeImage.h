#pragma once

#include <QByteArray>
#include <QImage>

namespace login {

// text drawn as a QR code: black modules of moduleSize pixels on white, inside the quiet
// zone of four modules that readers need. A null image when the text does not fit a QR code.
QImage qrCodeImage(const QByteArray& text, int moduleSize);

} // namespace login
