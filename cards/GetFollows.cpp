/*
 * Fetches a user's followed rooms on a worker thread. run copies the uid under uidGuard, then
 * fetchFollowedRooms gathers following pages 0 to 5 into one id list and asks for the status of
 * all those ids in one request. Any failed or unreadable step is reported and returns without
 * emitting, so a partial list is never handed on.
 */
#include "cards/GetFollows.h"

#include "cards/RoomListPages.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/Report.h"
#include "service/ServiceSession.h"

#include <QMutexLocker>

namespace cards {

GetFollows::GetFollows(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<cards::RoomRows>();
}

GetFollows::~GetFollows()
{
    keepGoing = false;
    wait();
}

void GetFollows::setUID(const QString& uid)
{
    QMutexLocker lock(&uidGuard);
    this->uid = uid;
}

void GetFollows::run()
{
    QString uid;
    {
        // The uid is copied and the lock released before any network call, so setUID never waits
        // on a fetch.
        QMutexLocker lock(&uidGuard);
        uid = this->uid;
    }
    // An empty uid fetches nothing.
    if (!uid.isEmpty())
        fetchFollowedRooms(uid);
}

void GetFollows::fetchFollowedRooms(const QString& uid)
{
    service::ServiceSession& session = service::ServiceSession::instance();
    QList<qint64> followed;
    QString error;
    // All six pages are fetched; a page with no ids adds nothing but does not end the loop early.
    for (int page = kFirstPage; page <= kLastPage; ++page) {
        const service::HttpResult result
            = session.apiGet(service::followingsUrl(uid, page), service::kWorkerTimeoutMs, &keepGoing);
        if (!result.ok) {
            service::report(service::Severity::Unhandled, QStringLiteral("followings: %1").arg(result.error));
            return;
        }
        const auto mids = readFollowingsPage(result.body, &error);
        if (!mids) {
            service::report(service::Severity::Unhandled, error);
            return;
        }
        followed << *mids;
    }
    // A user who follows nobody gets no status request and nothing is emitted.
    if (followed.isEmpty())
        return;

    const service::HttpResult result
        = service::ServiceSession::instance().apiPost(service::statusInfoByUidsUrl(), service::uidsBody(followed));
    if (!result.ok) {
        service::report(service::Severity::Unhandled, QStringLiteral("followed rooms: %1").arg(result.error));
        return;
    }
    // The followed list is passed again with the answer, so the reader can give the rows in
    // followed order.
    const auto rows = readFollowedRooms(result.body, followed, &error);
    if (!rows) {
        service::report(service::Severity::Unhandled, error);
        return;
    }
    // An answer with no rooms emits nothing.
    if (!rows->isEmpty())
        emit roomInfoSummary(*rows);
}

} // namespace cards
