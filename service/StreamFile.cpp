#include "service/StreamFile.h"

#include <QDeadlineTimer>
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
    while (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (deadline.hasExpired() || (keepGoing && !keepGoing->load()))
            return false;
        QThread::msleep(kOpenRetryMs);
    }
    m_written = 0;
    return true;
}

bool StreamFile::append(const QByteArray& piece)
{
    if (!m_file.isOpen() || m_file.write(piece) != piece.size())
        return false;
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
