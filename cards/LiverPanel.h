#pragma once

#include "cards/LiverRecord.h"
#include "cards/RoomMap.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <deque>

class QHBoxLayout;

namespace service {
class RoomInfoAsk;
}

namespace cards {

class AddLiverRoomWidget;
class CollectLiverInfo;
class CoverLabel;
class Recordings;

// The card strip's contents: one card per room of the room map, pinned cards first and
// live rooms first within each group. Runs the status poller and hands its records to the
// cards, adds, deletes and pins rooms, and tells the main window which rooms changed their
// live status. It owns the room map while it runs (starting from the one it was given) and
// tells every change to it by roomsChanged, with the whole map as it now is.
// A deleted card goes away; its room's recorder is in the panel's Recordings, which a card made
// again for that room finds. Lives on the GUI thread; owns the cards, the poller, the add-room
// dialog and the recordings.
class LiverPanel : public QWidget
{
    Q_OBJECT

public:
    // Short room numbers are looked up one by one, each on a thread of its own so that the
    // window never waits for the service: each lookup is bounded, and so is the time the whole
    // list spends on them, after which the rest are taken as typed. Lists are added in the
    // order they were given, each once its lookups are done.
    static constexpr int kResolveWaitMs = 3000;
    static constexpr int kResolveListMs = 10000;

    // utilsFolder holds the streamer list of the add-room dialog; empty: "utils" beside the
    // executable.
    explicit LiverPanel(RoomMap roomMap, QWidget* parent = nullptr, const QString& utilsFolder = QString());
    ~LiverPanel() override;

    // The room map's keys as the poller's numbers, in map order. Keys that are not decimal
    // numbers are left out (each told once on standard output); their cards stay as they are.
    QList<qint64> pollList();
    // The rooms of the cards and their pins, in the order they were added.
    const RoomMap& rooms() const { return m_roomMap; }

    // The cards, in creation order (first the rooms of the map in map order, then cards added
    // later); a deleted card leaves the list.
    QList<CoverLabel*> coverList;
    QHash<QString, int> oldLiveStatus;
    int refreshCount = 0;
    CollectLiverInfo* collectLiverInfo = nullptr;
    // The add-room dialog; its roomList signal goes to addLiverRoomList.
    AddLiverRoomWidget* addLiverRoomWidget = nullptr;
    QHBoxLayout* layout;
    Recordings* recordings() const { return m_recordings; }

signals:
    void addToWindow(int id, const QString& roomID);
    // A room was added, deleted, pinned or unpinned.
    void roomsChanged(const cards::RoomMap& rooms);
    void refreshIDList(const QStringList& roomIDs);
    // The rooms with a reminder changed (the user set or cleared one, or deleted its card).
    void remindersChanged(const QStringList& roomIDs);
    // A room with a reminder went from not live to live (never at its first poll).
    void roomWentLive(const QString& roomID, const QString& uname, const QString& title);

public slots:
    // Fetches the add-room dialog's hot lists again (dropped while a fetch runs), then
    // brings the dialog up, also when it is open already.
    void openLiverRoomPanel();
    // The hot-list fetch alone, as at start-up.
    void refreshHotLivers();
    void closeLiverRoomPanel();
    void addLiverRoomList(const QStringList& roomIds);
    void refreshRoomPanel(const cards::LiverRecordList& records);
    void addCoverToPlayer(int id, const QString& roomID);
    void deleteCover(const QString& roomID);
    void changeTop(const QString& roomID, bool topToken);
    void refreshPanel();
    // The rooms whose going live is told (the settings record's list).
    void setReminders(const QStringList& roomIDs);
    QStringList reminders() const { return m_reminders; }

private:
    void changeReminder(const QString& roomID, bool reminder);
    CoverLabel* createCover(const QString& roomID, bool topToken);
    // Walks the lists in line: takes long numbers as they are, asks about the next short
    // number (and goes on from there once it is answered), adds lists that are done.
    void resolvePending();
    void lookUp(const QString& roomID, int boundMs);
    void lookedUp(service::RoomInfoAsk* ask);
    void addResolved(const QStringList& roomIds);

    // A list of typed numbers on its way to the panel.
    struct PendingList
    {
        QStringList ids; // trimmed, blanks left out; short numbers replaced once looked up
        int next = 0; // the first id not looked at yet
        qint64 waitedMs = 0;
    };

    RoomMap m_roomMap;
    Recordings* m_recordings;
    QStringList m_reminders;
    QSet<QString> m_unpolledReported;
    std::deque<PendingList> m_pendingLists;
    QPointer<service::RoomInfoAsk> m_lookup; // the short number asked about now
    QElapsedTimer m_lookupClock;
};

} // namespace cards
