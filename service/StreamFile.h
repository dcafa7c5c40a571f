#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>

namespace service {

// The file the bytes of a stream are written into, in the order they came: a tile's cache
// file or a part of a recording. Opening creates the file or empties it; the file is closed
// when the object goes. Lives on the worker thread that writes.
class StreamFile
{
public:
    explicit StreamFile(const QString& path);
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // Creates the file or empties it. A file that does not open is tried again every 50 ms
    // for at most retryMs, and no longer once keepGoing, when given, is found false.
    bool open(int retryMs = 0, const std::atomic<bool>* keepGoing = nullptr);

    // Appends the whole piece, or tells that it could not.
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
};

} // namespace service
