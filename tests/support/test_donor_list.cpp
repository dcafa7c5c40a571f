/*
 * Tests support::DonorEntry::value, support::readDonorPage and support::donorTableOrder with
 * data-driven rows. The two helpers build entries named d0, d1, ... from a list of amounts and
 * turn a result back into its names, so a table order is compared as a list of page positions.
 */
#include "support/DonorList.h"

#include <QtTest>

using support::DonorEntries;
using support::DonorEntry;

// Reading the donor page and the order of the donor table.
class TestDonorList : public QObject
{
    Q_OBJECT

private slots:
    void value_data();
    void value();
    void readsPage_data();
    void readsPage();
    void lineWithoutCellRefusesThePage();
    void tableOrder_data();
    void tableOrder();
};

namespace {

// Entries named by their place in the list, with these amounts.
DonorEntries entries(const QStringList& amounts)
{
    DonorEntries list;
    for (int i = 0; i < amounts.size(); ++i)
        list << DonorEntry {QStringLiteral("d%1").arg(i), amounts.at(i)};
    return list;
}

QStringList names(const DonorEntries& list)
{
    QStringList result;
    for (const DonorEntry& entry : list)
        result << entry.name;
    return result;
}

} // namespace

void TestDonorList::value_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<double>("value");
    // An amount counts when it is a number alone or followed by a blank and a unit. A glued unit,
    // words, empty text and infinity give 0, and a negative stays negative.
    QTest::newRow("number and unit") << "50 RMB" << 50.0;
    QTest::newRow("decimals") << "6.66 RMB" << 6.66;
    QTest::newRow("no blank") << "12" << 12.0;
    QTest::newRow("glued unit") << "12RMB" << 0.0;
    QTest::newRow("words") << "一百 RMB" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("not finite") << "inf RMB" << 0.0;
    QTest::newRow("negative") << "-3 RMB" << -3.0;
}

void TestDonorList::value()
{
    QFETCH(QString, amount);
    QFETCH(double, value);
    QCOMPARE(DonorEntry({"x", amount}).value(), value);
}

void TestDonorList::readsPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<DonorEntries>("found");

    // Lines such as <tr> and </tr> are passed over. A name keeps its text up to its first inner
    // tag, with the blank before that tag included.
    QTest::newRow("two donors") << QByteArray("<table>\n<tr>\n<td>甲</td>\n<td>50 RMB</td>\n</tr>\n"
                                              "<td class=\"x\">乙 <b>x</b></td>\n<td>6.6 RMB</td>\n")
                                << DonorEntries({{"甲", "50 RMB"}, {"乙 ", "6.6 RMB"}});
    // The page's first line is not read, even when it is a cell.
    QTest::newRow("first line skipped") << QByteArray("<td>5 RMB</td>\n<td>丙</td>\n<td>1 RMB</td>")
                                        << DonorEntries({{"丙", "1 RMB"}});
    // A page without donor cells is still read, as one entry holding the failure text and no
    // amount, not as a refusal.
    QTest::newRow("error page") << QByteArray("<html>rate limited</html>") << DonorEntries({{"名单列表获取失败", ""}});
    QTest::newRow("empty page") << QByteArray() << DonorEntries({{"名单列表获取失败", ""}});
}

void TestDonorList::readsPage()
{
    QFETCH(QByteArray, page);
    QFETCH(DonorEntries, found);
    const auto read = support::readDonorPage(page);
    QVERIFY(read);
    QCOMPARE(*read, found);
}

void TestDonorList::lineWithoutCellRefusesThePage()
{
    QString error;
    // A plain text line among the cells gets the whole page refused, and the reader says why.
    QVERIFY(!support::readDonorPage("<td>a</td>\n<td>1 RMB</td>\nplain name\n<td>2 RMB</td>\n", &error));
    QVERIFY(!error.isEmpty());
}

void TestDonorList::tableOrder_data()
{
    QTest::addColumn<QStringList>("amounts");
    QTest::addColumn<QStringList>("order");

    // With more than five entries, the five largest amounts come first in descending order, with
    // ties in page order (d1 before d3). The rest follow in page order, so d4 (1) comes before d6
    // (3).
    QTest::newRow("seven") << QStringList({"5 RMB", "50 RMB", "20 RMB", "50 RMB", "1 RMB", "100 RMB", "3 RMB"})
                           << QStringList({"d5", "d1", "d3", "d2", "d0", "d4", "d6"});
    QTest::newRow("six") << QStringList({"1", "2", "3", "4", "5", "6"})
                         << QStringList({"d5", "d4", "d3", "d2", "d1", "d0"});
    // Five entries or fewer keep their page order, whatever their amounts.
    QTest::newRow("three stay in page order") << QStringList({"1", "30", "2"}) << QStringList({"d0", "d1", "d2"});
    QTest::newRow("five stay in page order")
        << QStringList({"1", "2", "3", "4", "5"}) << QStringList({"d0", "d1", "d2", "d3", "d4"});
    // When every amount counts as zero, the order is the page order.
    QTest::newRow("six all zero") << QStringList({"a", "", "x RMB", "0", "RMB", "-"})
                                  << QStringList({"d0", "d1", "d2", "d3", "d4", "d5"});
    // 许多 RMB counts as 0, so d0 falls outside the five largest and stays before d2 (1) among the
    // rest.
    QTest::newRow("words count as zero") << QStringList({"许多 RMB", "3", "1", "2", "4", "5", "6"})
                                         << QStringList({"d6", "d5", "d4", "d1", "d3", "d0", "d2"});
}

void TestDonorList::tableOrder()
{
    QFETCH(QStringList, amounts);
    QFETCH(QStringList, order);
    QCOMPARE(names(support::donorTableOrder(entries(amounts))), order);
}

QTEST_APPLESS_MAIN(TestDonorList)
#include "test_donor_list.moc"
