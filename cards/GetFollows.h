#pragma once

#include "cards/RoomRows.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>

namespace cards {

// The followings fetcher of the add-room dialog: the ids a user follows (six pages), then
// the rooms of those ids, as rows in followed order. The object lives on the GUI thread;
// each fetch runs on its own thread, one at a time (a start while one runs does nothing).
// A failed fetch hands nothing on and is reported on standard error.
class GetFollows : public QThread
{
    Q_OBJECT

public:
    static constexpr int kFirstPage = 0;
    static constexpr int kLastPage = 5;

    explicit GetFollows(QObject* parent = nullptr);
    ~GetFollows() override;

    // The user id (decimal text) of the next fetch; read when that fetch begins.
    void setUID(const QString& uid);

signals:
    void roomInfoSummary(const cards::RoomRows& rows);

protected:
    void run() override;

private:
    void fetchFollowedRooms(const QString& uid);

    mutable QMutex uidGuard; // setUID may be called while a fetch reads the last one
    QString uid;
    std::atomic<bool> keepGoing {true};
};

} // namespace cards
