#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace livesim {

// One request as it came over the wire, path and query still percent-encoded.
struct HttpRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QByteArray path;
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // the first of that name
    QList<QByteArray> headerValues(const QByteArray& name) const; // every one of that name, in order
    // The decoded value of a query item, "" when it is not there.
    QString queryItem(const QString& name) const;
    // The decoded path.
    QString decodedPath() const;
};

} // namespace livesim
