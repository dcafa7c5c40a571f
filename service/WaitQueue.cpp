#include "service/WaitQueue.h"

#include <QCoreApplication>
#include <QTimer>

namespace service {

namespace {

// Longest the queue spends handling the input that piled up during a wait before it starts
// the next one.
constexpr int kInputTurnMs = 100;

} // namespace

WaitQueue& WaitQueue::gui()
{
    static WaitQueue queue;
    return queue;
}

void WaitQueue::run(QObject* owner, std::function<void()> job)
{
    enqueue(Job {QPointer<QObject>(owner), std::move(job), {}});
}

void WaitQueue::runHeld(QObject* owner, std::function<void(Done)> job)
{
    enqueue(Job {QPointer<QObject>(owner), {}, std::move(job)});
}

void WaitQueue::enqueue(Job next)
{
    if (m_running || m_nextScheduled || !m_jobs.empty()) {
        m_jobs.push_back(std::move(next));
        scheduleNext();
        return;
    }
    execute(std::move(next));
}

void WaitQueue::execute(Job job)
{
    m_running = true;
    const quint64 turn = ++m_turn;
    emit started();
    if (job.heldWork) {
        QPointer<WaitQueue> queue(this);
        if (job.owner)
            m_ownerGone = connect(job.owner.data(), &QObject::destroyed, this, [this, turn] { endTurn(turn); });
        job.heldWork([queue, turn] {
            if (queue)
                queue->endTurn(turn);
        });
        return;
    }
    job.work();
    endTurn(turn);
}

void WaitQueue::endTurn(quint64 turn)
{
    if (!m_running || turn != m_turn)
        return;
    disconnect(m_ownerGone);
    m_running = false;
    emit finished();
    // Whatever is asked for right behind this wait (a loop reloading several tiles) waits for
    // the event loop's next turn, so input gets in between.
    scheduleNext();
}

void WaitQueue::scheduleNext()
{
    if (m_nextScheduled || m_running)
        return;
    m_nextScheduled = true;
    QTimer::singleShot(0, this, &WaitQueue::runNext);
}

void WaitQueue::runNext()
{
    // Handle the input that came in during the last wait (a local event loop of a wait leaves
    // it for later) before the next wait holds it back again. The next job is still marked as
    // awaited, so a wait asked for by that input joins the line behind it.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kInputTurnMs);
    m_nextScheduled = false;
    while (!m_jobs.empty()) {
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (job.owner) {
            execute(std::move(job));
            return;
        }
    }
}

} // namespace service
