/*
 * Reads and rewrites the streamer list file, vtb.csv in the given folder. read turns its UTF-8
 * text into one row of comma-split fields per line, and replace writes the given lines through a
 * QSaveFile.
 */
#include "cards/StreamerListFile.h"

#include <QFile>
#include <QSaveFile>

namespace cards {

StreamerListFile::StreamerListFile(const QString& utilsFolder)
    : m_path(utilsFolder + QStringLiteral("/vtb.csv"))
{ }

StreamerListFile::Contents StreamerListFile::read() const
{
    Contents contents;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        contents.error = QStringLiteral("streamer list: cannot read %1: %2").arg(m_path, file.errorString());
        return contents;
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Splitting always yields at least one element, and a final newline leaves an empty last one:
    // "a,b,c\n" gives ["a,b,c", ""], so lineCount is 1, and an empty file counts 0.
    if (lines.last().isEmpty())
        lines.removeLast(); // the end of the last line, not a line of its own
    contents.lineCount = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // A blank line still takes a row, so rows stay in step with line numbers.
        if (line.isEmpty()) {
            contents.rows << RoomRow();
            continue;
        }
        const QStringList fields = line.split(QLatin1Char(','));
        contents.rows << fields;
        // The short line is appended before stopping, and the message numbers it from 1.
        if (fields.size() < 3) {
            contents.error
                = QStringLiteral("streamer list: line %1 of %2 has fewer than three fields").arg(i + 1).arg(m_path);
            break;
        }
    }
    return contents;
}

bool StreamerListFile::replace(const QStringList& lines, QString* error) const
{
    QSaveFile file(m_path);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("streamer list: cannot write %1: %2").arg(m_path, why);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // No newline is added here, so each line must already end in one.
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8();
        if (file.write(bytes) != bytes.size())
            return fail(file.errorString());
    }
    // Any earlier return skips commit, so the existing file is left as it was.
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace cards
