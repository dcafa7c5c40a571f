#pragma once

#include "support/DonorList.h"

#include <QDialog>

class QImage;
class QLabel;
class QTableWidget;

namespace support {

class DownloadQR;
class thankToBoss;

// The support dialog: a few words from the author, the payment code picture and the list of
// donors, both fetched once when the dialog is built. Lives on the GUI thread for the whole
// run; opening it again shows what the first fetches gave.
class pay : public QDialog
{
    Q_OBJECT

public:
    explicit pay(QWidget* parent = nullptr);
    ~pay() override;

    DownloadQR* pictureFetcher() const { return downloadQR; }
    thankToBoss* donorFetcher() const { return thanks; }

public slots:
    void updateQR(const QImage& picture);
    void updateBossList(const support::DonorEntries& entries);

private:
    QLabel* alipay;
    QTableWidget* bossTable;
    thankToBoss* thanks;
    DownloadQR* downloadQR;
};

} // namespace support
