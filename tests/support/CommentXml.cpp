#include "support/CommentXml.h"

#include <QXmlStreamReader>

// Collects each <d> element met after the first <i> start tag, with its p attribute split at
// commas and its text; <d> elements before any <i> are skipped.
QList<XmlComment> readCommentXml(const QByteArray& xml, QString* error)
{
    QList<XmlComment> comments;
    QXmlStreamReader reader(xml);
    bool inRoot = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("i")) {
            inRoot = true;
        } else if (inRoot && reader.isStartElement() && reader.name() == QLatin1String("d")) {
            XmlComment comment;
            comment.p = reader.attributes().value(QLatin1String("p")).toString().split(QLatin1Char(','));
            // readElementText consumes everything through the closing </d>, so the loop resumes
            // after it.
            comment.text = reader.readElementText();
            comments << comment;
        }
    }
    *error = reader.hasError() ? reader.errorString() : QString();
    return comments;
}
