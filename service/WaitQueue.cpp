/*
 * Gives GUI-thread jobs turns one at a time. runHeld pairs a job with its owner, and enqueue
 * starts it at once only when nothing runs, no start is scheduled and no job is waiting; otherwise
 * it goes to the back of the line. execute takes the turn and hands the job a done callback bound
 * to that turn's number. endTurn frees the turn and starts runNext through a zero-delay timer.
 */
#include "service/WaitQueue.h"

#include <QTimer>

namespace service {

WaitQueue& WaitQueue::gui()
{
    static WaitQueue queue;
    return queue;
}

void WaitQueue::runHeld(QObject* owner, std::function<void(Done)> job)
{
    enqueue(Job {QPointer<QObject>(owner), std::move(job)});
}

void WaitQueue::enqueue(Job next)
{
    // Checking the scheduled start and the waiting jobs, not only m_running, keeps a new job from
    // jumping ahead of those already waiting for the timer.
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
    // A done from an earlier turn still carries that turn's number, so endTurn ignores it; a job
    // that calls done twice cannot end the next job's turn.
    const quint64 turn = ++m_turn;
    emit started();
    QPointer<WaitQueue> queue(this);
    if (job.owner)
        m_ownerGone = connect(job.owner.data(), &QObject::destroyed, this, [this, turn] { endTurn(turn); });
    job.work([queue, turn] {
        if (queue)
            queue->endTurn(turn);
    });
}

void WaitQueue::endTurn(quint64 turn)
{
    if (!m_running || turn != m_turn)
        return;
    disconnect(m_ownerGone);
    m_running = false;
    emit finished();
    // Whatever is asked for right behind this turn (a loop reloading several tiles) starts
    // from the event loop, never inside the code that ended the turn.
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
    m_nextScheduled = false;
    // Jobs whose owner was destroyed while waiting are dropped here, and the loop goes on until
    // one with a live owner starts; an empty line leaves the queue idle.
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
