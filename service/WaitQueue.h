#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>

namespace service {

// Gives turns one at a time to the room info questions of the GUI thread's tiles, so that
// nine tiles loading together never have more than one question at the service at once. A
// turn never holds the event loop: it is taken when a question goes out and handed back when
// its answer has been handled, and what is asked for meanwhile waits its turn in line.
// GUI thread only.
class WaitQueue : public QObject
{
    Q_OBJECT

public:
    // The queue of the GUI thread.
    static WaitQueue& gui();

    // Hands over the turn's end: called at once, or later from the event loop; harmless once
    // the turn is over.
    using Done = std::function<void()>;
    // Runs job at once when no turn is taken or in line, otherwise after those in line; the
    // turn lasts until job calls the done it was given (or its owner is destroyed), and what
    // is in line behind it starts only then. A queued job whose owner is gone when its turn
    // comes is dropped.
    void runHeld(QObject* owner, std::function<void(Done)> job);

    // Whether a job runs now.
    bool busy() const { return m_running; }
    // Jobs in line behind the one that runs.
    int queued() const { return int(m_jobs.size()); }
    // Nothing runs, nothing is in line.
    bool idle() const { return !m_running && !m_nextScheduled && m_jobs.empty(); }

signals:
    // Every turn's start and end, for whoever watches the program's questions.
    void started();
    void finished();

private:
    struct Job
    {
        QPointer<QObject> owner;
        std::function<void(Done)> work;
    };

    void enqueue(Job job);
    void execute(Job job);
    void endTurn(quint64 turn);
    void runNext();
    void scheduleNext();

    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_nextScheduled = false; // the next job starts from the event loop
    quint64 m_turn = 0; // counts the turns, so that a late done ends no turn but its own
    QMetaObject::Connection m_ownerGone; // ends a held turn whose owner is destroyed
};

} // namespace service
