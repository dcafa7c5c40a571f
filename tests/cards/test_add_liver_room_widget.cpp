/*
 * Drives the add-room dialog through its child widgets, found by object name, with Qt Test. Each
 * test gets a fresh temporary directory and a dialog built on it in init, and both are destroyed
 * in cleanup. The dialog reads its streamer list vtb.csv from that directory when it is
 * constructed, so writeList rebuilds the dialog after writing the file. Hot and follow rows are
 * fed straight in through collectHotLiverInfo and collectFollowLiverInfo. Row header clicks are
 * then simulated and their effect is read back from the room line, or from what the done button
 * emits.
 */
#include "cards/AddLiverRoomWidget.h"
#include "cards/DownloadVTBList.h"
#include "cards/GetFollows.h"
#include "cards/PushButton.h"
#include "service/Endpoints.h"
#include "support/FileDamage.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using cards::AddLiverRoomWidget;
using cards::AreaRows;
using cards::RoomRows;

// The add-room dialog as the user meets it: what "完成" sends, what a row header click adds,
// the category buttons, the streamer list table and the follow query. The fetchers are
// pointed at a closed loopback port, so they fail at once and never reach the network.
class TestAddLiverRoomWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any init, so every dialog built in the run sees only the loopback port 1
    // addresses.
    void initTestCase();
    void init();
    void cleanup();
    void windowAsBuilt();
    void doneSendsDecimalItems_data();
    void doneSendsDecimalItems();
    void rowClickAppendsUnlessContained_data();
    void rowClickAppendsUnlessContained();
    void areaSwitch();
    void shorterResultLeavesOldRowsBelow();
    void listFile_data();
    void listFile();
    void followRowsAndQuery();
    void damagedListFile_data();
    void damagedListFile();

private:
    void writeList(const QByteArray& text);
    // findChild returns nullptr when no child has that object name, and the tests dereference the
    // result directly.
    QTableWidget* table(const char* name) const { return dialog->findChild<QTableWidget*>(name); }
    QLineEdit* roomLine() const { return dialog->findChild<QLineEdit*>("roomLine"); }
    // A cell that has no item reads as an empty QString, so cleared cells and never-filled cells
    // compare equal to QString().
    static QString cell(QTableWidget* table, int row, int column)
    {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QString();
    }
    // Emits the header signal itself instead of clicking with the mouse, so rows outside the table
    // such as -1 or rowCount can be passed.
    static void clickRowHeader(QTableWidget* table, int row) { emit table->verticalHeader()->sectionClicked(row); }

    // Held by pointer so that init can make a new directory for each test and cleanup can control
    // the order of destruction.
    std::unique_ptr<QTemporaryDir> utils;
    std::unique_ptr<AddLiverRoomWidget> dialog;
};

namespace {

// Builds rows of name, title and room number. For example, roomRows("a", 3) gives a0, a1 and a2
// with room numbers 1000, 1001 and 1002.
RoomRows roomRows(const QString& prefix, int count)
{
    RoomRows rows;
    for (int i = 0; i < count; ++i)
        rows << QStringList({prefix + QString::number(i), QStringLiteral("title"), QString::number(1000 + i)});
    return rows;
}

// Builds five areas, one per category button. Only the first two are filled; the other three stay
// empty.
AreaRows areas(int count0, int count1)
{
    return {roomRows("a", count0), roomRows("b", count1), {}, {}, {}};
}

} // namespace

void TestAddLiverRoomWidget::initTestCase()
{
    service::Endpoints closed;
    for (QString* address : {&closed.liveApi, &closed.mainApi, &closed.vtbList})
        *address = QStringLiteral("http://127.0.0.1:1");
    service::Endpoints::setCurrent(closed);
}

void TestAddLiverRoomWidget::init()
{
    // A new directory per test keeps a vtb.csv written by one test from reaching the next test's
    // dialog.
    utils = std::make_unique<QTemporaryDir>();
    QVERIFY(utils->isValid());
    // With no vtb.csv in the new directory, the list table starts with zero rows, which is the
    // "missing file" case of listFile.
    dialog = std::make_unique<AddLiverRoomWidget>(utils->path());
}

void TestAddLiverRoomWidget::cleanup()
{
    // The dialog goes first, so the directory is removed only after the dialog that uses it is
    // gone.
    dialog.reset();
    utils.reset();
}

void TestAddLiverRoomWidget::writeList(const QByteArray& text)
{
    QFile file(utils->filePath("vtb.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    // The assignment destroys the old dialog, and the new one reads the file just written.
    dialog = std::make_unique<AddLiverRoomWidget>(utils->path());
}

void TestAddLiverRoomWidget::windowAsBuilt()
{
    QCOMPARE(dialog->windowTitle(), QStringLiteral("添加直播间（房号太多的话尽量分批次添加 避免卡死）"));
    QCOMPARE(dialog->size(), QSize(600, 900));
    QVERIFY(dialog->isWindow());
    const auto* tabs = dialog->findChild<QTabWidget*>("tabs");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("正在直播"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("个人势/箱"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("关注添加"));
    for (const char* name : {"hotTable", "followTable"}) {
        QTableWidget* t = table(name);
        QCOMPARE(t->rowCount(), AddLiverRoomWidget::kListRows);
        QCOMPARE(t->columnCount(), 3);
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("直播间标题"));
        QCOMPARE(t->columnWidth(1), 240);
        // Row 99 is the last of the kListRows rows.
        QCOMPARE(t->verticalHeaderItem(99)->text(), QStringLiteral("添加"));
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
    const QStringList names = {"虚拟主播", "网游", "手游", "单机", "娱乐"};
    for (int area = 0; area < 5; ++area) {
        const auto* button = dialog->findChild<cards::PushButton*>(QStringLiteral("area%1").arg(area));
        QCOMPARE(button->text(), names.at(area));
        // At start only the first area button holds the token and the selected style.
        QCOMPARE(button->pushToken, area == 0);
        QCOMPARE(
            button->styleSheet(), area == 0 ? cards::PushButton::kSelectedStyle : cards::PushButton::kUnselectedStyle);
    }
    // The hint is real text in the line edit, not a placeholder, and followRowsAndQuery shows that
    // a query with this text is refused.
    QCOMPARE(dialog->findChild<QLineEdit*>("uidLine")->text(), QStringLiteral("请输入你的uid"));
}

void TestAddLiverRoomWidget::doneSendsDecimalItems_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("sent");

    QTest::newRow("two blanks, letters, tab") << QStringLiteral("123  abc\t456") << QStringList({"123", "456"});
    QTest::newRow("blanks at both ends") << QStringLiteral("   7 8   ") << QStringList({"7", "8"});
    // Chinese numerals and full-width digits are not counted as decimal items.
    QTest::newRow("chinese numeral") << QStringLiteral("一二三 21452505") << QStringList({"21452505"});
    QTest::newRow("full-width digits") << QStringLiteral("１２３ 5") << QStringList({"5"});
    // Only items made entirely of ASCII digits survive; signed, suffixed and hex items are
    // dropped.
    QTest::newRow("signs and mixed items") << QStringLiteral("-5 +6 7a 0x10 9") << QStringList({"9"});
    QTest::newRow("empty line") << QString() << QStringList();
    QTest::newRow("only blanks and tabs") << QStringLiteral(" \t \t") << QStringList();
}

void TestAddLiverRoomWidget::doneSendsDecimalItems()
{
    QFETCH(QString, line);
    QFETCH(QStringList, sent);
    dialog->show();
    QSignalSpy spy(dialog.get(), &AddLiverRoomWidget::roomList);
    roomLine()->setText(line);
    QTest::mouseClick(dialog->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1); // sent even when nothing is left
    QCOMPARE(spy.at(0).at(0).toStringList(), sent);
    // Done also clears the line and hides the dialog.
    QVERIFY(roomLine()->text().isEmpty());
    QVERIFY(!dialog->isVisible());
}

void TestAddLiverRoomWidget::rowClickAppendsUnlessContained_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("after");

    // Row 1 of area "a" holds room 1001, which is appended after a single space even to an empty
    // line.
    QTest::newRow("empty line") << QString() << QStringLiteral(" 1001");
    QTest::newRow("other rooms") << QStringLiteral("5 6") << QStringLiteral("5 6 1001");
    QTest::newRow("already there") << QStringLiteral("7 1001") << QStringLiteral("7 1001");
    // The check is a substring test, so "1001" inside "210015" counts as already present and
    // nothing is appended.
    QTest::newRow("inside a longer number") << QStringLiteral("210015") << QStringLiteral("210015");
}

void TestAddLiverRoomWidget::rowClickAppendsUnlessContained()
{
    QFETCH(QString, line);
    QFETCH(QString, after);
    dialog->collectHotLiverInfo(areas(3, 0));
    roomLine()->setText(line);
    clickRowHeader(table("hotTable"), 1);
    QCOMPARE(roomLine()->text(), after);
}

void TestAddLiverRoomWidget::areaSwitch()
{
    dialog->collectHotLiverInfo(areas(2, 3));
    QTableWidget* hot = table("hotTable");
    QCOMPARE(cell(hot, 1, 0), QStringLiteral("a1"));

    // The area already shown: the table is left alone, even a cell changed meanwhile.
    hot->item(0, 0)->setText(QStringLiteral("marked"));
    // Switching to the area already shown returns without refilling the table.
    dialog->switchHotLiver(0);
    QCOMPARE(cell(hot, 0, 0), QStringLiteral("marked"));

    QTest::mouseClick(dialog->findChild<cards::PushButton*>("area1"), Qt::LeftButton);
    QCOMPARE(cell(hot, 0, 0), QStringLiteral("b0"));
    QCOMPARE(cell(hot, 2, 2), QStringLiteral("1002"));
    QCOMPARE(cell(hot, 3, 0), QString()); // cleared, not left from the first area
    QCOMPARE(hot->rowCount(), AddLiverRoomWidget::kListRows);
    QCOMPARE(hot->horizontalHeaderItem(0)->text(), QStringLiteral("主播名"));
    QCOMPARE(hot->verticalHeaderItem(5)->text(), QStringLiteral("添加"));
    QVERIFY(dialog->findChild<cards::PushButton*>("area1")->pushToken);
    QVERIFY(!dialog->findChild<cards::PushButton*>("area0")->pushToken);
    QCOMPARE(dialog->findChild<cards::PushButton*>("area0")->styleSheet(), cards::PushButton::kUnselectedStyle);

    // Clicks now take the room of the area shown; an empty area adds nothing.
    clickRowHeader(hot, 2);
    QCOMPARE(roomLine()->text(), QStringLiteral(" 1002"));
    // Area 2 was left empty by areas(), so the table is cleared and its rows carry no room.
    dialog->switchHotLiver(2);
    QCOMPARE(cell(hot, 0, 0), QString());
    clickRowHeader(hot, 0);
    QCOMPARE(roomLine()->text(), QStringLiteral(" 1002"));
}

void TestAddLiverRoomWidget::shorterResultLeavesOldRowsBelow()
{
    QTableWidget* hot = table("hotTable");
    dialog->collectHotLiverInfo(areas(120, 0)); // rows past the table's 100 are dropped
    QCOMPARE(hot->rowCount(), AddLiverRoomWidget::kListRows);
    QCOMPARE(cell(hot, 99, 0), QStringLiteral("a99"));

    AreaRows shorter = areas(0, 0);
    shorter[0] = roomRows("n", 2);
    dialog->collectHotLiverInfo(shorter);
    QCOMPARE(cell(hot, 1, 0), QStringLiteral("n1"));
    QCOMPARE(cell(hot, 2, 0), QStringLiteral("a2")); // the old row stays below
    roomLine()->setText(QStringLiteral("5"));
    clickRowHeader(hot, 2); // but nothing stands behind it
    QCOMPARE(roomLine()->text(), QStringLiteral("5"));
}

void TestAddLiverRoomWidget::listFile_data()
{
    QTest::addColumn<QByteArray>("text"); // empty: no file at all
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("shown"); // column 0 of every row
    QTest::addColumn<QStringList>("roomAdded"); // what a click on each row appends

    QTest::newRow("missing file") << QByteArray() << 0 << QStringList() << QStringList();
    // A blank line still gets a table row, but its cells are empty and clicking it adds nothing.
    QTest::newRow("blank line") << QByteArray("甲,1001,个人势\n\n乙,1002,社团\n") << 3 << QStringList({"甲", "", "乙"})
                                << QStringList({" 1001", "", " 1002"});
    // The two-field line is shown and its room is added, but loading stops after it, so the third
    // line gets only an empty row.
    QTest::newRow("short line stops the loading")
        << QByteArray("甲,1001,g\n乙,1002\n丙,1003,g\n") << 3 << QStringList({"甲", "乙", ""})
        << QStringList({" 1001", " 1002", ""});
    QTest::newRow("empty room number") << QByteArray("甲,,g\n") << 1 << QStringList({"甲"}) << QStringList({""});
}

void TestAddLiverRoomWidget::listFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, rows);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, roomAdded);
    // An empty text means no file is written, and the dialog from init is used as built.
    if (!text.isEmpty())
        writeList(text);
    QTableWidget* list = table("vtbTable");
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QStringLiteral("主播名"));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), QStringLiteral("直播间房号"));
    QCOMPARE(list->horizontalHeaderItem(2)->text(), QStringLiteral("所属"));
    QCOMPARE(list->columnWidth(2), 160);
    QCOMPARE(list->rowCount(), rows);
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(list->verticalHeaderItem(row)->text(), QStringLiteral("添加"));
        QCOMPARE(cell(list, row, 0), shown.at(row));
        // Clearing before each click makes the expected text that row's addition alone.
        roomLine()->clear();
        clickRowHeader(list, row);
        QCOMPARE(roomLine()->text(), roomAdded.at(row));
    }
}

void TestAddLiverRoomWidget::followRowsAndQuery()
{
    QLineEdit* uid = dialog->findChild<QLineEdit*>("uidLine");
    auto* query = dialog->findChild<QPushButton*>("queryButton");
    cards::GetFollows* fetcher = dialog->followsFetcher();

    for (const QString& text :
        {QStringLiteral("请输入你的uid"), QString(), QStringLiteral("12a"), QStringLiteral(" 12")}) {
        uid->setText(text);
        QTest::mouseClick(query, Qt::LeftButton);
        QVERIFY2(!fetcher->isRunning() && !fetcher->isFinished(), qPrintable(text)); // never started
    }
    uid->setText(QStringLiteral("12345"));
    QTest::mouseClick(query, Qt::LeftButton);
    // QTRY_VERIFY keeps the event loop running until the fetcher thread ends or the default
    // timeout passes.
    QTRY_VERIFY(fetcher->isFinished()); // ran, and failed on the closed port

    // 甲 carries room 300 and 乙 carries room 100.
    dialog->collectFollowLiverInfo({{"甲", "t", "300"}, {"乙", "t", "100"}});
    QTableWidget* follow = table("followTable");
    QCOMPARE(cell(follow, 0, 0), QStringLiteral("甲"));
    QCOMPARE(cell(follow, 1, 2), QStringLiteral("100"));
    clickRowHeader(follow, 1);
    clickRowHeader(follow, 0);
    clickRowHeader(follow, 2); // no entry: nothing
    // Rooms are appended in click order, so clicking row 1 then row 0 gives 100 before 300.
    QCOMPARE(roomLine()->text(), QStringLiteral(" 100 300"));
}

// Each row a kind of damage done to a short streamer list. Whatever the file holds, the
// dialog opens with one table row per line, a header click adds only the room number the
// line gives (nothing for a line it did not read), and the file is left as it was.
void TestAddLiverRoomWidget::damagedListFile_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"truncated", "flipped", "odd text"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestAddLiverRoomWidget::damagedListFile()
{
    QFETCH(QString, kind);
    const QByteArray good("甲,21396545,个人势\nB,22384516,社团,备注\n\nc 3,22603245,x\n");
    const QVector<damage::Variant> variants = kind == QLatin1String("truncated") ? damage::truncations(good)
        : kind == QLatin1String("flipped")                                       ? damage::flips(good, 300)
                                                                                 : damage::oddText(good);
    for (const damage::Variant& variant : variants) {
        writeList(variant.bytes);
        // The file ends with a newline, so the empty piece after the last one is dropped before
        // the lines are counted.
        QStringList lines = QString::fromUtf8(variant.bytes).split(QLatin1Char('\n'));
        if (lines.last().isEmpty())
            lines.removeLast();
        QTableWidget* list = table("vtbTable");
        // The table has one row per line, blank lines included.
        QVERIFY2(list->rowCount() == lines.size(), qPrintable(variant.what));

        bool stopped = false; // reading stops after the first line of fewer than three fields
        for (int row = 0; row < lines.size(); ++row) {
            const QStringList fields = lines.at(row).trimmed().split(QLatin1Char(','));
            // The expected room is empty for a blank line, for a line with fewer than two fields,
            // and for every line after reading stopped.
            const QString room
                = stopped || lines.at(row).trimmed().isEmpty() || fields.size() < 2 ? QString() : fields.at(1);
            // The stop flag is set only after the short line itself has been handled, so a
            // two-field line still gives its room, as in the listFile case.
            stopped = stopped || (!lines.at(row).trimmed().isEmpty() && fields.size() < 3);
            roomLine()->setText(QStringLiteral("x"));
            clickRowHeader(list, row);
            // withRoomId gives the text that a click with this room makes from "x".
            const QString expected = room.isEmpty() ? QStringLiteral("x") : AddLiverRoomWidget::withRoomId("x", room);
            QVERIFY2(
                roomLine()->text() == expected, qPrintable(QStringLiteral("%1, row %2").arg(variant.what).arg(row)));
        }
        // Out-of-range rows, one past the end and -1, must leave the line as it was.
        clickRowHeader(list, lines.size()); // below the last row: nothing
        clickRowHeader(list, -1);

        // The list download fails on the closed port and writes nothing.
        QTRY_VERIFY(dialog->vtbListDownloader()->isFinished());
        QFile file(utils->filePath("vtb.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must still hold exactly the damaged bytes that were written.
        QVERIFY2(file.readAll() == variant.bytes, qPrintable(variant.what));
    }
}

// QTEST_MAIN gives the test a full application object, which the shown widgets and mouse clicks
// need.
QTEST_MAIN(TestAddLiverRoomWidget)
#include "test_add_liver_room_widget.moc"
