/*
 * Keeps the card strip in step with the room map. The constructor makes one card per map entry and
 * starts the poller on the map's decimal keys. Each poll's records pass through refreshRoomPanel
 * to the cards, and the strip is re-ordered when a live status changes. Rooms from the add-room
 * dialog queue as pending lists: resolvePending walks them in order, looks up short numbers one at
 * a time on a RoomInfoAsk thread whose end comes back to lookedUp, and hands each finished list to
 * addResolved. Adding, deleting or pinning a room gives the poller a fresh pollList and emits
 * roomsChanged with the whole map.
 */
#include "cards/LiverPanel.h"

#include "cards/AddLiverRoomWidget.h"
#include "cards/CollectLiverInfo.h"
#include "cards/CoverLabel.h"
#include "cards/Recordings.h"
#include "cards/RoomMap.h"
#include "service/Report.h"
#include "service/RoomId.h"
#include "service/RoomInfoQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <algorithm>

namespace cards {

namespace {

// No answer about a room is anywhere near this large.
constexpr qint64 kLookupMaxBytes = 2 * 1024 * 1024;

// True only for non-empty text made wholly of the digits 0 to 9; toLongLong alone would also
// accept a leading sign, as in "+12" or "-5".
bool isDecimal(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

} // namespace

LiverPanel::LiverPanel(RoomMap roomMap, QWidget* parent, const QString& utilsFolder)
    : QWidget(parent)
    , m_roomMap(std::move(roomMap))
    , m_recordings(new Recordings(this, this))
{
    // Registers the list type under its namespaced name so that signal connections can carry it
    // between threads.
    qRegisterMetaType<cards::LiverRecordList>("cards::LiverRecordList");
    addLiverRoomWidget = new AddLiverRoomWidget(
        utilsFolder.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/utils") : utilsFolder, this);
    connect(addLiverRoomWidget, &AddLiverRoomWidget::roomList, this, &LiverPanel::addLiverRoomList);

    layout = new QHBoxLayout(this);
    layout->setSpacing(5);
    layout->setContentsMargins(2, 2, 2, 2);

    // Cards are made in map order and then laid out in two passes, pinned first and then unpinned,
    // each pass keeping map order: a map A, B (pinned), C gives B, A, C. Live ordering comes later
    // from refreshPanel.
    for (const RoomMap::Entry& entry : m_roomMap.entries())
        coverList << createCover(entry.roomId, entry.pinned);
    for (bool pinned : {true, false}) {
        for (CoverLabel* cover : qAsConst(coverList)) {
            if (cover->topToken == pinned)
                layout->addWidget(cover);
        }
    }

    // The poller starts with the decimal keys only; pollList reports each other key once.
    collectLiverInfo = new CollectLiverInfo(pollList(), this);
    connect(collectLiverInfo, &CollectLiverInfo::liverInfo, this, &LiverPanel::refreshRoomPanel);
    collectLiverInfo->start();
}

// m_lookup is a QPointer, so it is null when no lookup runs, and the delete then does nothing.
LiverPanel::~LiverPanel()
{
    // The lookup's thread ends within a poll of its request once stopped.
    delete m_lookup.data();
    // The cards first: they show the recorders' states up to the end.
    qDeleteAll(coverList);
    coverList.clear();
}

// Every card's four signals come back to this panel. The reminder flag is taken from the current
// list, so a card made again for a room keeps that room's reminder.
CoverLabel* LiverPanel::createCover(const QString& roomID, bool topToken)
{
    auto* cover = new CoverLabel(roomID, topToken, this, m_recordings);
    connect(cover, &CoverLabel::addToWindow, this, &LiverPanel::addCoverToPlayer);
    connect(cover, &CoverLabel::deleteCover, this, &LiverPanel::deleteCover);
    connect(cover, &CoverLabel::changeTopToken, this, &LiverPanel::changeTop);
    connect(cover, &CoverLabel::changeReminder, this, &LiverPanel::changeReminder);
    cover->reminder = m_reminders.contains(roomID);
    return cover;
}

QList<qint64> LiverPanel::pollList()
{
    QList<qint64> numbers;
    numbers.reserve(m_roomMap.size());
    for (const RoomMap::Entry& entry : m_roomMap.entries()) {
        bool ok = false;
        const qint64 number = entry.roomId.toLongLong(&ok);
        // Both checks are needed: ok refuses numbers outside the qint64 range, and isDecimal
        // refuses signs that toLongLong accepts.
        if (ok && isDecimal(entry.roomId)) {
            numbers << number;
        } else if (!m_unpolledReported.contains(entry.roomId)) {
            m_unpolledReported.insert(entry.roomId);
            service::report(service::Severity::Handled,
                QStringLiteral("card panel: \"%1\" is not a room number; it is not polled").arg(entry.roomId));
        }
    }
    return numbers;
}

void LiverPanel::openLiverRoomPanel()
{
    addLiverRoomWidget->refreshHotLivers();
    // Hiding before showing makes the show take effect when the dialog is already visible.
    addLiverRoomWidget->hide();
    addLiverRoomWidget->show();
}

void LiverPanel::refreshHotLivers()
{
    addLiverRoomWidget->refreshHotLivers();
}

void LiverPanel::closeLiverRoomPanel()
{
    addLiverRoomWidget->close();
}

// Each call queues one list, even an empty one. The chain is started here only when no lookup
// runs, because lookedUp carries the queue on when the running lookup ends.
void LiverPanel::addLiverRoomList(const QStringList& roomIds)
{
    PendingList list;
    for (const QString& given : roomIds) {
        const QString id = given.trimmed();
        if (!id.isEmpty())
            list.ids << id;
    }
    m_pendingLists.push_back(std::move(list));
    if (!m_lookup)
        resolvePending();
}

void LiverPanel::resolvePending()
{
    // Stops while a lookup runs; lookedUp calls back into this loop once that lookup ends.
    while (!m_lookup && !m_pendingLists.empty()) {
        PendingList& list = m_pendingLists.front();
        for (; list.next < list.ids.size(); ++list.next) {
            const QString& id = list.ids[list.next];
            // Ids longer than four characters, ids RoomId cannot parse, and every id left once the
            // list has used up kResolveListMs are kept as typed.
            if (id.size() > 4 || service::RoomId::fromText(id).isNone() || list.waitedMs >= kResolveListMs)
                continue;
            // The bound is the smaller of the per-lookup wait and what is left of the list's
            // budget: after 8500 ms waited, min(3000, 1500) gives 1500.
            lookUp(id, int(std::min<qint64>(kResolveWaitMs, kResolveListMs - list.waitedMs)));
            // list.next stays on this id; lookedUp writes the answer in its place and moves past
            // it.
            return;
        }
        // The ids are copied before pop_front, because pop_front destroys the list that the
        // reference points to.
        const QStringList ids = list.ids;
        m_pendingLists.pop_front();
        addResolved(ids);
    }
}

void LiverPanel::lookUp(const QString& roomID, int boundMs)
{
    // The whole lookup (with the fallback today's service may need) is bounded, so the list's
    // own bound holds however the service answers.
    auto* ask = new service::RoomInfoAsk(roomID, boundMs, boundMs, kLookupMaxBytes, this);
    // The QPointer turns null by itself if the ask object is destroyed.
    m_lookup = ask;
    m_lookupClock.start();
    // The connection's context is this panel, so the lambda runs on the GUI thread and never after
    // the panel is gone.
    connect(ask, &QThread::finished, this, [this, ask] { lookedUp(ask); });
    ask->start();
}

void LiverPanel::lookedUp(service::RoomInfoAsk* ask)
{
    // deleteLater keeps ask alive for the rest of this call, so its info can still be read below.
    ask->deleteLater();
    m_lookup = nullptr;
    // The front list is the one the lookup was made for: lookups start only from the front, and
    // nothing is popped while m_lookup is set.
    PendingList& waiting = m_pendingLists.front();
    // The elapsed time counts against the list's budget whether or not the room was found.
    waiting.waitedMs += m_lookupClock.elapsed();
    const std::optional<service::RoomInfo>& info = ask->info();
    // Only a found room with a non-empty id replaces the typed text; otherwise addResolved judges
    // the typed text itself.
    if (info && info->kind == service::RoomInfo::Kind::Found && !info->roomId.isEmpty())
        waiting.ids[waiting.next] = info->roomId;
    ++waiting.next;
    resolvePending();
}

void LiverPanel::addResolved(const QStringList& roomIds)
{
    QStringList taken;
    for (const QString& id : roomIds) {
        // Drops ids that RoomId cannot parse, rooms already on the map, and repeats within the
        // list, keeping the first occurrence.
        if (service::RoomId::fromText(id).isNone() || m_roomMap.contains(id) || taken.contains(id))
            continue;
        taken << id;
    }
    for (const QString& id : qAsConst(taken)) {
        CoverLabel* cover = createCover(id, false);
        cover->hide(); // placed and shown by the next re-order
        coverList << cover;
        m_roomMap.insert(id, false);
    }
    // Runs even when nothing was taken, so a list made only of known rooms still restarts polling
    // and emits roomsChanged.
    collectLiverInfo->setRoomIDList(pollList());
    collectLiverInfo->restartPolling();
    emit roomsChanged(m_roomMap);
}

void LiverPanel::refreshRoomPanel(const LiverRecordList& records)
{
    ++refreshCount;
    QStringList changed;
    bool firstSight = false;

    // Several cards may share a room id, so each id maps to all of its cards.
    QHash<QString, QList<CoverLabel*>> coversOf;
    for (CoverLabel* cover : qAsConst(coverList))
        coversOf[cover->roomID] << cover;

    for (const LiverRecord& record : records) {
        const auto covers = coversOf.constFind(record.roomId);
        if (covers != coversOf.constEnd()) {
            for (CoverLabel* cover : *covers) {
                // Only listed records carry the full fields, so only they reach the recording
                // rules; a short record still updates the label.
                if (record.listed)
                    cover->applyRecordingRules(record);
                cover->updateLabel(record);
            }
        }
        // Short records neither seed nor change oldLiveStatus, so a room missing from one answer
        // does not count as a status change.
        if (!record.listed)
            continue;
        auto old = oldLiveStatus.find(record.roomId);
        // A room's first listed record only stores its status: it gives no refreshIDList and no
        // roomWentLive, but it forces a re-order.
        if (old == oldLiveStatus.end()) {
            oldLiveStatus.insert(record.roomId, record.liveStatus);
            firstSight = true;
        } else if (*old != record.liveStatus) {
            changed << record.roomId;
            // Fires only on a change into 1 from another value, as in 0→1 or 2→1.
            if (*old != 1 && record.liveStatus == 1 && m_reminders.contains(record.roomId))
                emit roomWentLive(record.roomId, record.uname, record.title);
            *old = record.liveStatus;
        }
    }

    // A status change re-orders the strip at once; otherwise the strip is re-ordered on a first
    // sight or at every sixth poll (counts 6, 12, …).
    if (!changed.isEmpty()) {
        emit refreshIDList(changed);
        refreshPanel();
    } else if (firstSight || refreshCount % 6 == 0) {
        refreshPanel();
    }
}

void LiverPanel::addCoverToPlayer(int id, const QString& roomID)
{
    emit addToWindow(id, roomID);
}

void LiverPanel::setReminders(const QStringList& roomIDs)
{
    // Replaces the whole list without emitting remindersChanged and sets every card's flag from
    // the new list.
    m_reminders = roomIDs;
    for (CoverLabel* cover : qAsConst(coverList))
        cover->reminder = m_reminders.contains(cover->roomID);
}

void LiverPanel::changeReminder(const QString& roomID, bool reminder)
{
    // A request that matches the current state does nothing, so remindersChanged fires only on a
    // real change.
    if (reminder == m_reminders.contains(roomID))
        return;
    if (reminder)
        m_reminders << roomID;
    else
        m_reminders.removeAll(roomID);
    emit remindersChanged(m_reminders);
}

void LiverPanel::deleteCover(const QString& roomID)
{
    if (m_reminders.removeAll(roomID) > 0)
        emit remindersChanged(m_reminders);
    m_roomMap.remove(roomID);
    // The poller gets the smaller list; unlike addResolved, polling is not restarted here.
    collectLiverInfo->setRoomIDList(pollList());
    // The card asking is still in its menu handler: it goes at the next turn of the loop.
    for (auto it = coverList.begin(); it != coverList.end();) {
        if ((*it)->roomID != roomID) {
            ++it;
            continue;
        }
        layout->removeWidget(*it);
        (*it)->hide();
        (*it)->deleteLater();
        // Every card with this id is removed, not only the first.
        it = coverList.erase(it);
    }
    m_recordings->cardDeleted(roomID);
    refreshPanel();
    emit roomsChanged(m_roomMap);
}

void LiverPanel::changeTop(const QString& roomID, bool topToken)
{
    // The map records the pin, and refreshPanel then orders the cards by each card's topToken.
    m_roomMap.setPinned(roomID, topToken);
    refreshPanel();
    emit roomsChanged(m_roomMap);
}

void LiverPanel::refreshPanel()
{
    QList<CoverLabel*> order;
    order.reserve(coverList.size());
    // Sort keys: pinned before unpinned, then Live, NotLive and NoSuchRoom, with creation order
    // kept within each group.
    for (bool pinned : {true, false}) {
        for (CoverLabel::LiveState state :
            {CoverLabel::LiveState::Live, CoverLabel::LiveState::NotLive, CoverLabel::LiveState::NoSuchRoom}) {
            for (CoverLabel* cover : qAsConst(coverList)) {
                if (cover->topToken == pinned && cover->liveState == state)
                    order << cover;
            }
        }
    }
    // Moving 500 cards and hiding and showing them all costs the interface a visible stall at
    // every re-order; only what is out of place is moved, only what must change is shown or
    // hidden, and the strip looks the same afterwards.
    setUpdatesEnabled(false);
    // In place means the layout holds exactly this order, item by item; nothing is then moved.
    bool inPlace = layout->count() == order.size();
    for (int i = 0; inPlace && i < order.size(); ++i)
        inPlace = layout->itemAt(i)->widget() == order.at(i);
    if (!inPlace) {
        // Removing them all and adding them back appends the cards in the new order.
        for (CoverLabel* cover : qAsConst(order))
            layout->removeWidget(cover);
        for (CoverLabel* cover : qAsConst(order))
            layout->addWidget(cover);
    }
    for (CoverLabel* cover : qAsConst(coverList)) {
        // Shows the cards that addResolved left hidden.
        if (cover->isHidden())
            cover->show();
    }
    setUpdatesEnabled(true);
    // The panel's size follows the strip after cards are added or removed.
    resize(sizeHint());
}

} // namespace cards
