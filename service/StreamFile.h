#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>

namespace service {

// The file the bytes of a stream are written into, in the order they came: a tile's cache
// file or a part of a recording. The file is closed when the object goes. Lives on the worker
// thread that writes.
class StreamFile
{
public:
    explicit StreamFile(const QString& path);
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // Creates the file or empties it. A file that does not open is tried again every 50 ms
    // for at most retryMs, and no longer once keepGoing, when given, is found false.
    bool open(int retryMs = 0, const std::atomic<bool>* keepGoing = nullptr);

    // How a recording's file is had: as a new file only, never over one that is there (an
    // earlier recording), or over the very file the user chose and agreed to replace.
    enum class Creation { NewOnly, Replacing };
    // Opens the file for a recording, written through piece by piece without a buffer: a
    // piece the disk cannot take is cut back whole, and nothing left behind in a buffer is
    // written later behind a piece that came after it. False when the file cannot be had;
    // alreadyThere() tells whether that was because a file of that name exists.
    bool create(Creation creation);
    bool alreadyThere() const { return m_alreadyThere; }

    // Appends the whole piece, or tells that it could not; a file opened by create() then
    // holds what it held before the piece.
    bool append(const QByteArray& piece);
    // Hands what was appended to the system; false when it cannot be written (a full disk).
    bool flush();

    // Closes the file and deletes it.
    bool remove();

    QString path() const { return m_file.fileName(); }
    qint64 written() const { return m_written; }
    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
    qint64 m_written = 0;
    bool m_alreadyThere = false;
};

} // namespace service
