/*
 * Looks up the request's headers without regard to case and decodes its still-encoded path and
 * query only when asked, so callers match names however a client spelled them.
 */
#include "HttpRequest.h"

#include <QUrl>
#include <QUrlQuery>

namespace livesim {

// Scans in arrival order and returns at the first match, so of repeated names the earliest wins;
// an absent header gives an empty array.
QByteArray HttpRequest::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

QList<QByteArray> HttpRequest::headerValues(const QByteArray& name) const
{
    QList<QByteArray> values;
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            values << pair.second;
    }
    return values;
}

QString HttpRequest::queryItem(const QString& name) const
{
    const QUrlQuery items(QString::fromLatin1(query));
    return items.queryItemValue(name, QUrl::FullyDecoded);
}

QString HttpRequest::decodedPath() const
{
    return QUrl::fromPercentEncoding(path);
}

} // namespace livesim
