#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

namespace service {

// Takes the waits the GUI thread makes in a local event loop (a tile's room info request, a
// short room number looked up) one at a time. Timers and queued signals run inside such a
// wait, and without this one wait could start another inside itself: the interface would
// then stop answering for the sum of their bounds. Here a wait asked for while another is in
// progress, or right behind one, is queued; the queued ones start one by one from the event
// loop, each after the input that came in meanwhile has been handled. So the interface never
// stops answering input for longer than one wait's bound.
// GUI thread only.
class WaitQueue : public QObject
{
    Q_OBJECT

public:
    // The queue of the GUI thread.
    static WaitQueue& gui();

    // Runs job (which makes its wait and handles the answer) at once when no wait is in
    // progress or in line, otherwise after those in line. A queued job whose owner is gone
    // when its turn comes is dropped.
    void run(QObject* owner, std::function<void()> job);

    // Whether a job runs now.
    bool busy() const { return m_running; }
    // Jobs in line behind the one that runs.
    int queued() const { return int(m_jobs.size()); }
    // Nothing runs, nothing is in line.
    bool idle() const { return !m_running && !m_nextScheduled && m_jobs.empty(); }

signals:
    // Every job's start and end, for whoever watches the program's waits.
    void started();
    void finished();

private:
    struct Job
    {
        QPointer<QObject> owner;
        std::function<void()> work;
    };

    void execute(Job job);
    void runNext();
    void scheduleNext();

    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_nextScheduled = false; // a turn of the event loop is awaited before the next job
};

} // namespace service
