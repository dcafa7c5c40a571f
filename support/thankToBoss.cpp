/*
 * Fetches the donor page once on its own thread. fetchDonors downloads it with a byte cap and the
 * keepGoing flag, readDonorPage turns it into entries, and bossList carries them out. A failed
 * download or an unreadable page is reported and emits nothing.
 */
#include "support/thankToBoss.h"

#include "service/Agents.h"
#include "service/Endpoints.h"
#include "service/HttpRequest.h"
#include "service/Report.h"

#include <QUrl>

namespace support {

namespace {

// A donor page is a few kilobytes; anything this large is not one.
constexpr qint64 kMaxPageBytes = 8 * 1024 * 1024;

} // namespace

thankToBoss::thankToBoss(QObject* parent)
    : QThread(parent)
{
    // Registering the type lets bossList carry DonorEntries across threads in a queued connection.
    qRegisterMetaType<support::DonorEntries>();
}

thankToBoss::~thankToBoss()
{
    // Cleared before wait so that a download still running can end early; the destructor returns
    // once run has.
    keepGoing = false;
    wait();
}

void thankToBoss::run()
{
    fetchDonors();
}

void thankToBoss::fetchDonors()
{
    const service::HttpResult result = service::httpGetWhile(QUrl(service::Endpoints::current().donorList), keepGoing,
        service::kPageAgent, service::kWorkerTimeoutMs, kMaxPageBytes);
    if (!result.ok) {
        service::report(service::Severity::Unhandled, QStringLiteral("donor list: %1").arg(result.error));
        return;
    }
    QString error;
    const auto entries = readDonorPage(result.body, &error);
    if (!entries) {
        service::report(service::Severity::Unhandled, error);
        return;
    }
    emit bossList(*entries);
}

} // namespace support
