/*
 * Fetches the hot lists of each area in kAreaIds, kPages pages each, on a worker thread, and emits
 * them all at once as one row list per area in kAreaIds order. Any failed or unreadable page
 * abandons the whole fetch without emitting.
 */
#include "cards/GetHotLiver.h"

#include "cards/RoomListPages.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/ServiceSession.h"

namespace cards {

GetHotLiver::GetHotLiver(QObject* parent)
    : QThread(parent)
{
    qRegisterMetaType<cards::AreaRows>();
}

GetHotLiver::~GetHotLiver()
{
    keepGoing = false;
    wait();
}

void GetHotLiver::run()
{
    fetchHotLists();
}

void GetHotLiver::fetchHotLists()
{
    AreaRows areas;
    for (int areaId : kAreaIds) {
        RoomRows rows;
        for (int page = 1; page <= kPages; ++page) {
            const service::HttpResult result = service::ServiceSession::instance().apiGet(
                service::hotListUrl(areaId, page), service::kWorkerTimeoutMs, &keepGoing);
            if (!result.ok)
                return; // the dialog keeps its previous lists
            const auto pageRows = readHotListPage(result.body);
            if (!pageRows)
                return;
            rows << *pageRows;
            // The pause between page requests is also where a destruction is noticed: keepGoing is
            // checked right after it.
            msleep(kPauseMs);
            if (!keepGoing)
                return;
        }
        areas << rows;
    }
    emit roomInfoSummary(areas);
}

} // namespace cards
