#include "danmaku/ConnectionThread.h"

#include <QCoreApplication>
#include <QPointer>

namespace danmaku {

namespace {

constexpr int kMostWaitingCalls = 9; // one per grid position: a room's wait never queues behind another's
constexpr int kPoolThreadIdleMs = 5000;

} // namespace

ConnectionThread::ConnectionThread()
    : QObject(QCoreApplication::instance())
{
    m_connections.setObjectName(QStringLiteral("danmaku"));
    m_waits.setMaxThreadCount(kMostWaitingCalls);
    m_waits.setExpiryTimeout(kPoolThreadIdleMs);
    m_connections.start();
}

ConnectionThread::~ConnectionThread()
{
    // Calls that wait are bounded by their own timeouts, and their owners have told them to
    // give up by now.
    m_waits.waitForDone();
    m_connections.quit();
    m_connections.wait();
}

ConnectionThread& ConnectionThread::ofRun()
{
    static QPointer<ConnectionThread> thread;
    static QMutex making;
    QMutexLocker lock(&making);
    if (!thread)
        thread = new ConnectionThread;
    return *thread;
}

WaitingCalls::WaitingCalls(QObject* owner)
    : m_guard(std::make_shared<Guard>())
{
    m_guard->owner = owner;
}

WaitingCalls::~WaitingCalls()
{
    QMutexLocker lock(&m_guard->mutex);
    m_guard->owner = nullptr;
}

} // namespace danmaku
