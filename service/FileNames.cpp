#include "service/FileNames.h"

namespace service {

QString safeFileName(const QString& text)
{
    QString name = text;
    for (QChar& c : name) {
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
    if (container.compare(QLatin1String("flv"), Qt::CaseInsensitive) == 0 || path.endsWith(suffix, Qt::CaseInsensitive))
        return path;
    const QString flv = QStringLiteral(".flv");
    QString base = path;
    if (base.endsWith(flv, Qt::CaseInsensitive))
        base.chop(flv.size());
    return base + suffix;
}

} // namespace service
