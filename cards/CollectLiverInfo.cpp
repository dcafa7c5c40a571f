/*
 * Polls the live service on the poller's thread. run loops until m_quit, copying the room list and
 * generation under m_mutex and then calling cycle without the lock. Each cycle asks get_by_ids for
 * the rooms' uids, then asks for the status of those uids, and emits liverInfo with the records
 * read against the rooms. restartPolling moves the generation on and lowers m_cycleWanted, so
 * requests in flight are abandoned and their answers dropped. The destructor raises m_quit the
 * same way and then waits for the thread.
 */
#include "cards/CollectLiverInfo.h"

#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Report.h"
#include "service/ServiceSession.h"

#include <QDeadlineTimer>
#include <QMutexLocker>

namespace cards {

CollectLiverInfo::CollectLiverInfo(const QList<qint64>& roomIDList, QObject* parent)
    : QThread(parent)
    , m_roomIDList(roomIDList)
{
    // Registration lets liverInfo carry the list through a queued connection, since the signal is
    // emitted on the poller's thread.
    qRegisterMetaType<cards::LiverRecordList>("cards::LiverRecordList");
}

CollectLiverInfo::~CollectLiverInfo()
{
    {
        QMutexLocker lock(&m_mutex);
        // Set under the lock so run's pause loop cannot miss the wake between its check and its
        // wait; lowering m_cycleWanted cuts short requests in flight, so wait() need not sit out a
        // 10 s timeout.
        m_quit = true;
        m_cycleWanted = false;
        m_wake.wakeAll();
    }
    wait();
}

void CollectLiverInfo::setRoomIDList(const QList<qint64>& roomIDList)
{
    QMutexLocker lock(&m_mutex);
    m_roomIDList = roomIDList;
}

QList<qint64> CollectLiverInfo::roomIDList() const
{
    QMutexLocker lock(&m_mutex);
    return m_roomIDList;
}

void CollectLiverInfo::restartPolling()
{
    {
        QMutexLocker lock(&m_mutex);
        // A new generation makes current() false for the cycle under way, so its answers are
        // dropped, and it ends run's pause at once.
        ++m_generation;
        m_cycleWanted = false;
        m_wake.wakeAll();
    }
    // The first call starts the thread; later calls only wake it.
    if (!isRunning())
        start();
}

// Checked after each request: false once the program ends or a restart has moved the generation
// past the one the cycle began with.
bool CollectLiverInfo::current(quint64 generation) const
{
    QMutexLocker lock(&m_mutex);
    return !m_quit && generation == m_generation;
}

void CollectLiverInfo::run()
{
    // The lock is held all through the loop except while cycle runs, so setRoomIDList and
    // restartPolling on the GUI thread wait only for the copy or for the pause's wait to release
    // it.
    QMutexLocker lock(&m_mutex);
    while (!m_quit) {
        // The list is copied under the lock: the GUI thread replaces it whenever rooms change.
        const QList<qint64> rooms = m_roomIDList;
        const quint64 generation = m_generation;
        // Raised again before each cycle, since a restart may have lowered it to stop the last
        // one.
        m_cycleWanted = true;
        lock.unlock();
        const bool finished = cycle(rooms, generation);
        lock.relock();
        if (!finished)
            continue; // a restart: the next cycle begins at once
        // With the 20000 ms default the wait ends after 20 s, unless a restart changes the
        // generation or m_quit is set first; a spurious wake only loops back to wait for the rest
        // of the deadline.
        QDeadlineTimer pause(m_pauseMs.load());
        while (!m_quit && generation == m_generation && !pause.hasExpired())
            m_wake.wait(&m_mutex, pause);
    }
}

// True after a cycle that ran to its end, including each reported failure, so run pauses before
// trying again; false only when the generation is no longer current, so run starts over at once.
bool CollectLiverInfo::cycle(const QList<qint64>& rooms, quint64 generation)
{
    const service::HttpResult byIds = service::ServiceSession::instance().apiPost(
        service::getByIdsUrl(), service::idsBody(rooms), m_requestTimeoutMs, &m_cycleWanted);
    if (!current(generation))
        return false;
    if (!byIds.ok) {
        service::report(service::Severity::Handled, QStringLiteral("status poller: %1").arg(byIds.error));
        return true;
    }
    QString error;
    // The uids read from the first answer are the body of the second request; an answer that
    // cannot be read ends the cycle as finished.
    const std::optional<QList<qint64>> uids = readUidList(byIds.body, &error);
    if (!uids) {
        service::report(service::Severity::Handled, QStringLiteral("status poller: get_by_ids: %1").arg(error));
        return true;
    }

    const service::HttpResult status = service::ServiceSession::instance().apiPost(
        service::statusInfoByUidsUrl(), service::uidsBody(*uids), m_requestTimeoutMs, &m_cycleWanted);
    if (!current(generation))
        return false;
    if (!status.ok) {
        service::report(service::Severity::Handled, QStringLiteral("status poller: %1").arg(status.error));
        return true;
    }
    const std::optional<LiverRecordList> records = readLiverRecords(rooms, status.body, &error);
    if (!records) {
        service::report(
            service::Severity::Handled, QStringLiteral("status poller: get_status_info_by_uids: %1").arg(error));
        return true;
    }
    // A restart between the answer and here still wins: its list may hold rooms this one lacks.
    QMutexLocker lock(&m_mutex);
    // Checked under the lock that restartPolling takes, so no records are emitted once a restart
    // has moved the generation on.
    if (m_quit || generation != m_generation)
        return false;
    // An empty record list is not emitted, so the cards keep what they show.
    if (!records->isEmpty())
        emit liverInfo(*records);
    return true;
}

} // namespace cards
