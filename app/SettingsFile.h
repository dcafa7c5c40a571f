#pragma once

#include "app/SettingsRecord.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace app {

// The settings file and its three backups in the utils folder.
class SettingsFile
{
public:
    explicit SettingsFile(QString utilsFolder);

    QString mainPath() const;
    QString backupPath(int number) const; // number 1..3

    // The settings file, else the first usable backup, else the fresh record.
    SettingsRecord load() const;

    // A file is usable when it is not empty, parses as JSON and holds a record of the
    // shape the program reads (see SettingsRecord::fromJson).
    static std::optional<SettingsRecord> read(const QString& path);
    // The same test on a file's bytes.
    static std::optional<SettingsRecord> parse(const QByteArray& bytes);

    // The record's file form: one line, ", " between items, ": " after keys and
    // non-ASCII text written as it is.
    static QByteArray text(const SettingsRecord::Json& value);

    // Replaces the file's contents with text all at once: the file keeps its previous
    // contents if anything goes wrong. On failure returns false and sets error.
    static bool write(const QString& path, const QByteArray& text, QString* error);

private:
    QString m_utilsFolder;
};

} // namespace app
