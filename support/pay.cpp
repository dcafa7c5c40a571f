/*
 * Builds the support dialog and starts both fetch threads from the constructor. thankToBoss's
 * bossList fills the donor table through updateBossList, and DownloadQR's img fills the picture
 * label through updateQR. Both threads are children of the dialog, and their destructors wait for
 * them, so destroying the dialog waits for any fetch still running.
 */
#include "support/pay.h"

#include "support/DownloadQR.h"
#include "support/thankToBoss.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>

namespace support {

namespace {

const QStringList kHeaders = {QStringLiteral("石油王"), QStringLiteral("投喂了")};
constexpr int kColumnWidth = 105;

QTableWidgetItem* centred(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

} // namespace

pay::pay(QWidget* parent)
    : QDialog(parent)
    , alipay(new QLabel(this))
    , bossTable(new QTableWidget(this))
    , thanks(new thankToBoss(this))
    , downloadQR(new DownloadQR(this))
{
    setWindowTitle(QStringLiteral("投喂和支持"));
    resize(564, 500);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(20);

    auto* intro = new QLabel(QStringLiteral("Vistomar 是作者一个人利用业余时间写出来的小程序。\n\n"
                                            "它的全部功能永远免费，以后也不会收费。\n\n"
                                            "如果你已经有了自己的收入，又觉得它好用，欢迎随手投喂一点。\n\n"
                                            "哪怕只是一块钱，也会让作者更有动力继续做软件，谢谢你！"),
        this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setTextFormat(Qt::PlainText);
    intro->setAlignment(Qt::AlignCenter);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(intro, 0, 0, 1, 2);

    alipay->setObjectName(QStringLiteral("alipay"));
    // The label's size is fixed and updateQR sets the picture at its own size, so the label does
    // not grow to fit a larger picture.
    alipay->setFixedSize(260, 338);
    grid->addWidget(alipay, 1, 0);

    bossTable->setObjectName(QStringLiteral("bossTable"));
    bossTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bossTable->setColumnCount(2);
    bossTable->setColumnWidth(0, kColumnWidth);
    bossTable->setColumnWidth(1, kColumnWidth);
    bossTable->setHorizontalHeaderLabels(kHeaders);
    // Three rows with a placeholder in the first stand until the list arrives; updateBossList then
    // rebuilds the whole table.
    bossTable->setRowCount(3);
    bossTable->setItem(0, 0, centred(QStringLiteral("石油王鸣谢名单")));
    bossTable->setItem(0, 1, centred(QStringLiteral("正在获取...")));
    grid->addWidget(bossTable, 1, 1);

    auto* closing = new QLabel(QStringLiteral("如果想用专属昵称的老板可以付款的时候备注一下 我会改过来"), this);
    closing->setAlignment(Qt::AlignCenter);
    grid->addWidget(closing, 2, 0, 1, 2);

    // Connected before the threads start, so a fetch that ends at once cannot emit before anyone
    // listens. The signals come from other threads and arrive queued on the GUI thread.
    connect(thanks, &thankToBoss::bossList, this, &pay::updateBossList);
    connect(downloadQR, &DownloadQR::img, this, &pay::updateQR);
    thanks->start();
    downloadQR->start();
}

pay::~pay() = default;

void pay::updateQR(const QImage& picture)
{
    alipay->setPixmap(QPixmap::fromImage(picture)); // at its own size: the label does not scale
}

void pay::updateBossList(const DonorEntries& entries)
{
    // clear removes the items and the header labels but keeps the counts, so the row count, column
    // count and headers are set again to fit the new list.
    bossTable->clear();
    bossTable->setColumnCount(2);
    // Ordering happens here rather than when the page is read, so the fetcher hands on page order
    // and only the table puts the five largest first.
    const DonorEntries rows = donorTableOrder(entries);
    bossTable->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        bossTable->setItem(row, 0, centred(rows.at(row).name));
        bossTable->setItem(row, 1, centred(rows.at(row).amount));
    }
    bossTable->setHorizontalHeaderLabels(kHeaders);
}

} // namespace support
