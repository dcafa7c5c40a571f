#pragma once

#include "cards/RoomRows.h"

#include <QString>
#include <QStringList>

namespace cards {

// The list of virtual streamers, vtb.csv in the program's utils folder: UTF-8 text, one
// streamer a line as "name,room,group" (no quoting; fields after the third are ignored).
class StreamerListFile
{
public:
    struct Contents
    {
        int lineCount = 0; // lines in the file: the list table has one row per line
        // The fields of each line read, in order; a blank line gives an empty row. Reading
        // stops after the first line with fewer than three fields, which is kept as it is.
        RoomRows rows;
        QString error; // why reading stopped early or could not begin; empty when whole
    };

    explicit StreamerListFile(const QString& utilsFolder);

    QString path() const { return m_path; }

    Contents read() const;

    // Replaces the file with lines (each ending in "\n") in one step: a write that fails or
    // is cut short leaves the previous file whole. False with the reason in error.
    bool replace(const QStringList& lines, QString* error = nullptr) const;

private:
    QString m_path;
};

} // namespace cards
