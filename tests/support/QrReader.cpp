/*
 * Saves the image as a PNG in a temporary folder and runs zbarimg on it with every symbology off
 * but QR codes, reading the decoded text from its standard output.
 */
#include "support/QrReader.h"

#include <QProcess>
#include <QTemporaryDir>

QString readQrCode(const QImage& image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!dir.isValid() || !image.save(path))
        return {};
    QProcess reader;
    reader.start(QStringLiteral("zbarimg"),
        {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"),
            path});
    // A failed save, no end within 20 s or a non-zero exit all give empty text.
    if (!reader.waitForFinished(20000) || reader.exitCode() != 0)
        return {};
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
}
