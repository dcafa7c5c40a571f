#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One <d> element of a comments file beside a recording: its p attribute split at the commas,
// and its text.
struct XmlComment
{
    QStringList p;
    QString text;
    double seconds() const { return p.value(0).toDouble(); }
};

// The <d> elements of the <i> document in xml, read with Qt's XML reader as any other reader
// would read the file; error gets the reader's complaint (empty when the document is whole).
QList<XmlComment> readCommentXml(const QByteArray& xml, QString* error);
