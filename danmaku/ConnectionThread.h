#pragma once

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <utility>

namespace danmaku {

// The threads of the run's danmaku clients: one thread that every room's connection lives
// on (sockets, heartbeats and decoding are quick and never wait), and a small pool for the
// few calls that do wait (the room page of a short number, today's danmaku token), so that
// one slow host never holds up another room's comments. Pool threads are let go soon after
// their last call. A child of the application object: it is ended while Qt still runs, after
// the clients (made later, ended first).
class ConnectionThread : public QObject
{
    Q_OBJECT

public:
    static ConnectionThread& ofRun();
    ~ConnectionThread() override;

    QThread* connections() { return &m_connections; }
    QThreadPool& waits() { return m_waits; }
    // False once the run's end has stopped the connections' thread.
    bool running() const { return m_connections.isRunning(); }

private:
    ConnectionThread();

    QThread m_connections;
    QThreadPool m_waits;
};

// Runs calls that wait (bounded by their own timeouts) on the pool and hands each result to
// the owner's thread, unless the owner is gone by then. A member of the owner.
class WaitingCalls
{
public:
    explicit WaitingCalls(QObject* owner);
    ~WaitingCalls();
    WaitingCalls(const WaitingCalls&) = delete;
    WaitingCalls& operator=(const WaitingCalls&) = delete;

    template <typename Result> void run(std::function<Result()> work, std::function<void(Result)> done)
    {
        std::shared_ptr<Guard> guard = m_guard;
        ConnectionThread::ofRun().waits().start([guard, work = std::move(work), done = std::move(done)]() mutable {
            Result result = work();
            QMutexLocker lock(&guard->mutex);
            if (!guard->owner)
                return;
            // A queued call dies with its context object: nothing runs after the owner is gone.
            QMetaObject::invokeMethod(
                guard->owner,
                [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                Qt::QueuedConnection);
        });
    }

private:
    struct Guard
    {
        QMutex mutex;
        QObject* owner;
    };
    std::shared_ptr<Guard> m_guard;
};

} // namespace danmaku
