#pragma once

#include "cards/LiverRecord.h"

#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

namespace cards {

// The status poller: every 20 s asks the live service about every room of its list in two
// requests and reports one record per room through liverInfo. The object lives on the GUI
// thread; the poll loop runs on the poller's own thread for the life of the program.
//
// A failed cycle (service unreachable, an answer it cannot read, a request cut short after
// 10 s) is reported on standard error and the loop goes on after the usual pause, so one
// network blip does not freeze the cards.
class CollectLiverInfo : public QThread
{
    Q_OBJECT

public:
    static constexpr int kPauseMs = 20000;
    static constexpr int kRequestTimeoutMs = 10000;

    explicit CollectLiverInfo(const QList<qint64>& roomIDList, QObject* parent = nullptr);
    ~CollectLiverInfo() override;

    // Replaces the list; the loop uses it no later than its next cycle.
    void setRoomIDList(const QList<qint64>& roomIDList);
    QList<qint64> roomIDList() const;

    // Begins the loop, or, while it runs, abandons the cycle under way (its answer is
    // discarded) and begins a new one at once with the current list.
    void restartPolling();

    // Lets a test see several cycles without waiting 20 s for each.
    void setPauseForTest(int ms) { m_pauseMs = ms; }
    void setRequestTimeoutForTest(int ms) { m_requestTimeoutMs = ms; }

signals:
    void liverInfo(const cards::LiverRecordList& records);

protected:
    void run() override;

private:
    // Runs one cycle; false when it was abandoned by a restart or the end of the program.
    bool cycle(const QList<qint64>& rooms, quint64 generation);
    bool current(quint64 generation) const;

    mutable QMutex m_mutex;
    QWaitCondition m_wake;
    QList<qint64> m_roomIDList; // guarded by m_mutex
    quint64 m_generation = 0; // guarded by m_mutex; a restart moves it on
    std::atomic<bool> m_cycleWanted {false}; // lowered to abandon the requests in flight
    std::atomic<bool> m_quit {false};
    std::atomic<int> m_pauseMs {kPauseMs};
    std::atomic<int> m_requestTimeoutMs {kRequestTimeoutMs};
};

} // namespace cards
