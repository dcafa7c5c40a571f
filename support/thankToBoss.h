#pragma once

#include "support/DonorList.h"

#include <QThread>
#include <atomic>

namespace support {

// Fetches the donor list page once for the support dialog and hands on its donors. Lives on
// the GUI thread, runs on its own; a page that cannot be fetched or read hands on nothing and
// is reported on standard error.
class thankToBoss : public QThread
{
    Q_OBJECT

public:
    explicit thankToBoss(QObject* parent = nullptr);
    ~thankToBoss() override;

signals:
    void bossList(const support::DonorEntries& entries);

protected:
    void run() override;

private:
    void fetchDonors();

    std::atomic<bool> keepGoing {true};
};

} // namespace support
