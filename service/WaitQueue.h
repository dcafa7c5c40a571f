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

    // Hands over the turn's end: called at once, or later from the event loop; harmless once
    // the turn is over.
    using Done = std::function<void()>;
    // As run, but the turn lasts until job calls the done it was given (or its owner is
    // destroyed): what is in line behind it starts only then.
    void runHeld(QObject* owner, std::function<void(Done)> job);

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
        std::function<void(Done)> heldWork;
    };

    void enqueue(Job job);
    void execute(Job job);
    void endTurn(quint64 turn);
    void runNext();
    void scheduleNext();

    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_nextScheduled = false; // a turn of the event loop is awaited before the next job
    quint64 m_turn = 0; // counts the turns, so that a late done ends no turn but its own
    QMetaObject::Connection m_ownerGone; // ends a held turn whose owner is destroyed
};

} // namespace service
