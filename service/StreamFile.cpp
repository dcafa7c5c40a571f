/*
 * Writes a stream's bytes into a QFile and counts them in m_written: open() retries a file that
 * will not open yet, and create() opens a recording's file unbuffered, so that append() can cut a
 * piece the disk only partly took back to the bytes counted before it.
 */
#include "service/StreamFile.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

namespace service {

namespace {

constexpr int kOpenRetryMs = 50;

} // namespace

StreamFile::StreamFile(const QString& path)
    : m_file(path)
{ }

bool StreamFile::open(int retryMs, const std::atomic<bool>* keepGoing)
{
    const QDeadlineTimer deadline(retryMs);
    // Each failed try waits 50 ms; with retryMs 0 the deadline has already passed, so one failed
    // try returns false.
    while (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (deadline.hasExpired() || (keepGoing && !keepGoing->load()))
            return false;
        QThread::msleep(kOpenRetryMs);
    }
    m_written = 0;
    return true;
}

bool StreamFile::create(Creation creation)
{
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (creation == Creation::NewOnly ? QIODevice::NewOnly : QIODevice::Truncate);
    m_alreadyThere = false;
    if (!m_file.open(mode)) {
        // A NewOnly open fails when the name exists; this check tells that case apart from other
        // failures.
        m_alreadyThere = creation == Creation::NewOnly && QFileInfo::exists(m_file.fileName());
        return false;
    }
    m_written = 0;
    return true;
}

bool StreamFile::append(const QByteArray& piece)
{
    if (!m_file.isOpen())
        return false;
    if (m_file.write(piece) != piece.size()) {
        // A full disk takes part of a piece: what came before it stays whole and in order.
        if ((m_file.openMode() & QIODevice::Unbuffered) && !m_file.isSequential()) {
            m_file.resize(m_written);
            m_file.seek(m_written);
        }
        return false;
    }
    m_written += piece.size();
    return true;
}

bool StreamFile::flush()
{
    return m_file.isOpen() && m_file.flush();
}

bool StreamFile::remove()
{
    m_file.close();
    return m_file.remove();
}

} // namespace service
