/*
 * Fetches the streamer list page from the current endpoint on a worker thread, with the page
 * agent, the worker timeout and a size cap, then parses it into file lines. A failed fetch, an
 * unreadable page or a list with nobody in it is reported and nothing is emitted.
 */
#include "cards/DownloadVTBList.h"

#include "cards/RoomListPages.h"
#include "service/Agents.h"
#include "service/Endpoints.h"
#include "service/HttpRequest.h"
#include "service/Report.h"

#include <QUrl>

namespace cards {

DownloadVTBList::DownloadVTBList(QObject* parent)
    : QThread(parent)
{ }

DownloadVTBList::~DownloadVTBList()
{
    // Cuts short the request in flight, so wait() returns soon.
    keepGoing = false;
    wait();
}

void DownloadVTBList::run()
{
    downloadList();
}

void DownloadVTBList::downloadList()
{
    const QUrl url(service::Endpoints::current().vtbList);
    const service::HttpResult result
        = service::httpGetWhile(url, keepGoing, service::kPageAgent, service::kWorkerTimeoutMs, kMaxPageBytes);
    if (!result.ok) {
        service::report(service::Severity::Handled, QStringLiteral("streamer list: %1").arg(result.error));
        return;
    }
    QString error;
    const auto lines = readStreamerListPage(result.body, &error);
    if (!lines) {
        service::report(service::Severity::Handled, error);
        return;
    }
    // A page that parses but lists nobody is reported instead of emitted.
    if (lines->isEmpty()) {
        service::report(
            service::Severity::Handled, QStringLiteral("streamer list: %1 lists nobody").arg(url.toString()));
        return;
    }
    emit vtbList(*lines);
}

} // namespace cards
