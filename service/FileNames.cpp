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

} // namespace service
