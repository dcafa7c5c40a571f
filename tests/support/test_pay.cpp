/*
 * Drives the support dialog support::pay against a LiveSim simulator that serves the donor page
 * and the payment picture and can be told to fail, delay or hang them. initTestCase starts one
 * simulator with seven donors for the whole run. init clears its faults and request log before
 * every test, so each test sets its own faults and counts only its own requests. The tests find
 * the dialog's widgets by object name and wait on its two fetchers or on the table's rows to see
 * what an answer left.
 */
#include "support/DownloadQR.h"
#include "support/LiveSim.h"
#include "support/pay.h"
#include "support/thankToBoss.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using Json = nlohmann::ordered_json;
using support::DonorEntries;

// The support dialog against the simulator: its first state, the picture, the donor table
// as the page fills it, and what a failing page or picture leaves.
class TestPay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstState();
    void fillsPictureAndDonors();
    void tableFromEntries_data();
    void tableFromEntries();
    void failures_data();
    void failures();
    void oversizedPictureIsNotDecoded();

private:
    static QString cell(QTableWidget* table, int row, int column)
    {
        // A cell never set has no item and reads as empty text.
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    }
    std::unique_ptr<LiveSim> sim;
};

namespace {

QByteArray png(const QSize& size)
{
    // A one-bit white image keeps its PNG small however large its sides are, so only the picture's
    // dimensions are put to the test.
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void TestPay::initTestCase()
{
    qRegisterMetaType<support::DonorEntries>();
    Json donors = Json::array();
    // Seven donors, each named 老板 plus its amount, two of whom give 50.
    for (const char* amount : {"5", "50", "20", "50", "1", "100", "3"})
        donors.push_back(Json::array({std::string("老板") + amount, amount}));
    // The second 50 is renamed 老板50b so that the two tied donors can be told apart in the table's
    // order.
    donors[3][0] = "老板50b";
    sim = std::make_unique<LiveSim>(Json::object({{"donors", donors}}));
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
}

void TestPay::init()
{
    // Every test starts with no fault and an empty request log, so counts such as the ones in
    // fillsPictureAndDonors cover only that test's dialog.
    sim->control("faults/clear", "{}");
    sim->clearLog();
}

void TestPay::firstState()
{
    // The donor page answers late, so the first state can be looked at.
    sim->control("fault", R"({"path": "/pages/donors", "delayMs": 3000})");
    support::pay dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("投喂和支持"));
    QCOMPARE(dialog.size(), QSize(564, 500));
    auto* table = dialog.findChild<QTableWidget*>("bossTable");
    // Before the page answers, the table has three rows: the first holds the placeholder title and
    // 正在获取..., and the others are empty.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->columnWidth(0), 105);
    QCOMPARE(table->columnWidth(1), 105);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("石油王"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("投喂了"));
    QCOMPARE(cell(table, 0, 0), QStringLiteral("石油王鸣谢名单"));
    QCOMPARE(cell(table, 0, 1), QStringLiteral("正在获取..."));
    QCOMPARE(cell(table, 1, 0), QString());
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(dialog.findChild<QLabel*>("alipay")->size(), QSize(260, 338));
    QVERIFY(dialog.findChild<QLabel*>("intro")->text().contains(QStringLiteral("Vistomar")));
}

void TestPay::fillsPictureAndDonors()
{
    support::pay dialog;
    auto* table = dialog.findChild<QTableWidget*>("bossTable");
    // Seven rows mean the page was read. The five largest amounts come first in descending order
    // with ties in page order, then 老板1 and 老板3 follow in page order.
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 7, 20000);
    const QStringList expected = {"老板100", "老板50", "老板50b", "老板20", "老板5", "老板1", "老板3"};
    for (int row = 0; row < 7; ++row) {
        QCOMPARE(cell(table, row, 0), expected.at(row));
        QCOMPARE(table->item(row, 0)->textAlignment(), int(Qt::AlignCenter));
    }
    QCOMPARE(cell(table, 0, 1), QStringLiteral("100 RMB"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("投喂了"));

    auto* alipay = dialog.findChild<QLabel*>("alipay");
    // The picture arrives apart from the page and is shown at the label's own size.
    QTRY_VERIFY_WITH_TIMEOUT(alipay->pixmap() && !alipay->pixmap()->isNull(), 20000);
    QCOMPARE(alipay->pixmap()->size(), QSize(260, 338));

    // Each resource is asked for exactly once, and with this browser user agent.
    for (const char* path : {"/pages/donors", "/images/pay.jpg"}) {
        const Json requests = sim->requests(path);
        QCOMPARE(int(requests.size()), 1);
        QCOMPARE(QString::fromStdString(requests[0]["headers"].value("user-agent", "")),
            QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                           "Chrome/87.0.4280.141 Safari/537.36"));
    }
    // Shown again later: the same table, nothing asked again.
    dialog.hide();
    dialog.show();
    QTest::qWait(200);
    QCOMPARE(cell(table, 0, 0), QStringLiteral("老板100"));
    QCOMPARE(int(sim->requests("/pages/donors").size()), 1);
}

void TestPay::tableFromEntries_data()
{
    QTest::addColumn<DonorEntries>("entries");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("six") << DonorEntries({{"a", "1"}, {"b", "9"}, {"c", "2"}, {"d", "8"}, {"e", "3"}, {"f", "7"}})
                         << QStringList({"b", "d", "f", "e", "c", "a"});
    QTest::newRow("three") << DonorEntries({{"a", "1"}, {"b", "9"}, {"c", "2"}}) << QStringList({"a", "b", "c"});
    QTest::newRow("six all zero") << DonorEntries({{"a", ""}, {"b", "x"}, {"c", ""}, {"d", ""}, {"e", "?"}, {"f", ""}})
                                  << QStringList({"a", "b", "c", "d", "e", "f"});
}

void TestPay::tableFromEntries()
{
    QFETCH(DonorEntries, entries);
    QFETCH(QStringList, names);
    // The donor page fails here, so the rows come only from the entries handed to updateBossList.
    sim->control("fault", R"({"path": "/pages/donors", "status": 404})");
    support::pay dialog;
    auto* table = dialog.findChild<QTableWidget*>("bossTable");
    dialog.updateBossList(entries);
    QCOMPARE(table->rowCount(), names.size());
    for (int row = 0; row < names.size(); ++row)
        QCOMPARE(cell(table, row, 0), names.at(row));
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("石油王"));
}

void TestPay::failures_data()
{
    QTest::addColumn<QByteArray>("donorFault");
    QTest::addColumn<QByteArray>("pictureFault");
    QTest::addColumn<QString>("firstName"); // row 0 afterwards
    QTest::addColumn<QString>("firstAmount");

    // There are two outcomes. Where the page is not received or is refused, row 0 keeps its
    // placeholder. Where it arrives but holds no donor cell, row 0 shows the failure entry with an
    // empty amount.
    QTest::newRow("unreachable") << QByteArray(R"({"status": 500})") << QByteArray(R"({"status": 404})")
                                 << "石油王鸣谢名单"
                                 << "正在获取...";
    QTest::newRow("changed page") << QByteArray(R"({"body": "<html>moved</html>"})")
                                  << QByteArray(R"({"body": "not a picture"})") << "名单列表获取失败"
                                  << "";
    // A page line without > gets the page refused, so the placeholder stays.
    QTest::newRow("line without >") << QByteArray(R"({"body": "name\n<td>5 RMB</td>\n"})")
                                    << QByteArray(R"({"sizeBytes": 9437184})") << "石油王鸣谢名单"
                                    << "正在获取...";
    // A page is not JSON: an answer in JSON is a changed page.
    QTest::newRow("json") << QByteArray(R"({"json": {"code": 0, "data": {}}})")
                          << QByteArray(R"({"json": {"code": 0}})") << "名单列表获取失败"
                          << "";
    QTest::newRow("hang") << QByteArray(R"({"hang": true})") << QByteArray(R"({"hang": true})") << "石油王鸣谢名单"
                          << "正在获取...";
    QTest::newRow("cut") << QByteArray(R"({"cut": true})") << QByteArray(R"({"cut": true})") << "石油王鸣谢名单"
                         << "正在获取...";
    // Answers of 20000000 bytes leave the placeholder in place and no picture.
    QTest::newRow("huge") << QByteArray(R"({"sizeBytes": 20000000})") << QByteArray(R"({"sizeBytes": 20000000})")
                          << "石油王鸣谢名单"
                          << "正在获取...";
}

void TestPay::failures()
{
    QFETCH(QByteArray, donorFault);
    QFETCH(QByteArray, pictureFault);
    QFETCH(QString, firstName);
    QFETCH(QString, firstAmount);
    // Each fault object gets its path added, so one data row sets faults on both resources.
    Json donor = Json::parse(donorFault.toStdString());
    donor["path"] = "/pages/donors";
    sim->control("fault", QByteArray::fromStdString(donor.dump()));
    Json picture = Json::parse(pictureFault.toStdString());
    picture["path"] = "/images/pay.jpg";
    sim->control("fault", QByteArray::fromStdString(picture.dump()));

    support::pay dialog;
    // Waits up to 30 s for both fetchers to finish, so even a hanging answer has to end within
    // that time.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.donorFetcher()->isFinished() && dialog.pictureFetcher()->isFinished(), 30000);
    QTest::qWait(50); // a result would be queued before the end of the run
    auto* table = dialog.findChild<QTableWidget*>("bossTable");
    QCOMPARE(cell(table, 0, 0), firstName);
    QCOMPARE(cell(table, 0, 1), firstAmount);
    auto* alipay = dialog.findChild<QLabel*>("alipay");
    // The picture fails in every row, so the label holds no picture.
    QVERIFY(!alipay->pixmap() || alipay->pixmap()->isNull());

    // The page and the picture are back: the dialog opened next shows both. Prints
    // "recovery donor-page <fault> <ms>", from the clearing to the filled table.
    sim->control("faults/clear", "{}");
    QElapsedTimer clock;
    clock.start();
    // A new dialog is what recovers: it fetches both resources again.
    support::pay again;
    auto* againTable = again.findChild<QTableWidget*>("bossTable");
    QTRY_COMPARE_WITH_TIMEOUT(againTable->rowCount(), 7, 20000);
    qInfo("recovery donor-page %s %lld", QTest::currentDataTag(), clock.elapsed());
    QCOMPARE(cell(againTable, 0, 0), QStringLiteral("老板100"));
    auto* againPicture = again.findChild<QLabel*>("alipay");
    QTRY_VERIFY_WITH_TIMEOUT(againPicture->pixmap() && !againPicture->pixmap()->isNull(), 20000);
}

void TestPay::oversizedPictureIsNotDecoded()
{
    QString error;
    // A 4096 by 4096 picture is decoded. A width of 4097 is refused with an error that names it,
    // and a height of 5000 is refused even without an error pointer.
    QVERIFY(!support::DownloadQR::decodePicture(png({4096, 4096}), &error).isNull());
    QVERIFY(support::DownloadQR::decodePicture(png({4097, 10}), &error).isNull());
    QVERIFY(error.contains("4097"));
    QVERIFY(support::DownloadQR::decodePicture(png({10, 5000})).isNull());

    // Served by the page: the label stays empty.
    Json fault
        = Json::object({{"path", "/images/pay.jpg"}, {"bodyBase64", png({5000, 5000}).toBase64().toStdString()}});
    sim->control("fault", QByteArray::fromStdString(fault.dump()));
    support::pay dialog;
    QTRY_VERIFY_WITH_TIMEOUT(dialog.pictureFetcher()->isFinished(), 20000);
    QTest::qWait(50);
    auto* alipay = dialog.findChild<QLabel*>("alipay");
    QVERIFY(!alipay->pixmap() || alipay->pixmap()->isNull());
    // The refused picture is not asked for a second time.
    QCOMPARE(int(sim->requests("/images/pay.jpg").size()), 1);
}

QTEST_MAIN(TestPay)
#include "test_pay.moc"
