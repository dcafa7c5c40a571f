/*
 * String helpers for naming recording files: one replaces characters file systems refuse, the
 * others swap or strip the stream extension at the end of a path.
 */
#include "service/FileNames.h"

namespace service {

QString safeFileName(const QString& text)
{
    QString name = text;
    for (QChar& c : name) {
        // Compared per QChar, so non-Latin text is kept; only control characters, DEL and the
        // listed ones change.
        if (c < QLatin1Char(' ') || c == QChar(0x7f) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name;
}

QString streamFilePath(const QString& path, const QString& container)
{
    const QString suffix = QLatin1Char('.') + container;
    // Example: "rec.mp4" with "mp4" returns as is; "rec.flv" with "ts" becomes "rec.ts"; "rec"
    // with "ts" also becomes "rec.ts".
    if (container.compare(QLatin1String("flv"), Qt::CaseInsensitive) == 0 || path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    const QString flv = QStringLiteral(".flv");
    QString base = path;
    if (base.endsWith(flv, Qt::CaseInsensitive))
        base.chop(flv.size());
    return base + suffix;
}

QString withoutStreamExtension(const QString& path)
{
    for (const QLatin1String extension : {QLatin1String(".flv"), QLatin1String(".ts"), QLatin1String(".mp4")}) {
        const int stem = path.size() - extension.size();
        // A name that is nothing but an extension ("/rec/.flv") is kept whole.
        if (path.endsWith(extension, Qt::CaseInsensitive) && stem > 0 && path.at(stem - 1) != QLatin1Char('/')
            && path.at(stem - 1) != QLatin1Char('\\'))
            return path.left(stem);
    }
    return path;
}

} // namespace service
