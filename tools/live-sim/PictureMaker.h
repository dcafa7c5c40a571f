#pragma once

#include <QByteArray>
#include <QString>

namespace livesim {

// Pictures drawn on demand instead of files: avatars, key frames and the payment code.
namespace PictureMaker {

QByteArray face(const QString& uid); // PNG, 120 x 120
QByteArray keyFrame(const QString& roomId, const QString& title, qint64 nowMs); // JPEG, 320 x 180
QByteArray paymentCode(); // JPEG, 260 x 338

} // namespace PictureMaker

} // namespace livesim
