/*
 * Builds a window of three tabbed tables and collects room ids in roomLine, which "完成" turns into
 * the roomList signal before hiding the window. The hot table shows the rows hotLiverDict holds
 * for currentPage, and the follow table shows rows kept beside followLiverList. The list table
 * shows vtbList, which is read from the list file once while the pages are built. A click on a row
 * header looks the row up in that stored data rather than in the table cells, and appends the room
 * id from column 2 (hot and follow) or column 1 (list). The fetchers are connected before the list
 * download is started, so that result reaches collectVTBList.
 */
#include "cards/AddLiverRoomWidget.h"

#include "cards/DownloadVTBList.h"
#include "cards/GetFollows.h"
#include "cards/GetHotLiver.h"
#include "cards/PushButton.h"
#include "service/Report.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace cards {

namespace {

// Both room tables use these three columns, and the room id is column 2.
const QStringList kRoomColumns = {QStringLiteral("主播名"), QStringLiteral("直播间标题"), QStringLiteral("直播间房号")};
const QList<int> kRoomWidths = {130, 240, 130};
// In the list table the room id is column 1.
const QStringList kListColumns = {QStringLiteral("主播名"), QStringLiteral("直播间房号"), QStringLiteral("所属")};
const QList<int> kListWidths = {160, 160, 160};
// Five names, so the hot page gets buttons for areas 0 to 4.
const QStringList kAreaNames = {QStringLiteral("虚拟主播"), QStringLiteral("网游"), QStringLiteral("手游"),
    QStringLiteral("单机"), QStringLiteral("娱乐")};

QTableWidget* newTable(const QString& objectName, QWidget* parent)
{
    auto* table = new QTableWidget(parent);
    table->setObjectName(objectName);
    // Cells are display-only, so a click on a row header is the only way to pick a row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

// Columns, widths, row count and the "添加" row headers; the click on a header is the add.
void setUpTable(QTableWidget* table, const QStringList& columns, const QList<int>& widths, int rows)
{
    table->setColumnCount(columns.size());
    table->setHorizontalHeaderLabels(columns);
    for (int column = 0; column < widths.size(); ++column)
        table->setColumnWidth(column, widths.at(column));
    // The hot and follow tables always get kListRows rows, so writeRows drops any fetched rows
    // past 100.
    table->setRowCount(rows);
    QStringList labels;
    for (int row = 0; row < rows; ++row)
        labels << QStringLiteral("添加");
    table->setVerticalHeaderLabels(labels);
}

// Writes rows from the top; rows past the table's end are dropped, cells below stay.
void writeRows(QTableWidget* table, const RoomRows& rows)
{
    // Cells below the last written row keep their old text, which is why switchHotLiver clears the
    // table first.
    for (int row = 0; row < rows.size() && row < table->rowCount(); ++row) {
        const RoomRow& fields = rows.at(row);
        for (int column = 0; column < fields.size() && column < table->columnCount(); ++column)
            table->setItem(row, column, new QTableWidgetItem(fields.at(column)));
    }
}

bool isDecimalDigits(const QString& item)
{
    // Rejecting the empty string also drops the empty items that split leaves between repeated
    // blanks.
    if (item.isEmpty())
        return false;
    for (const QChar c : item) {
        // Only ASCII 0-9 pass, so a uid such as "12a" or a digit from another script is refused.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

AddLiverRoomWidget::AddLiverRoomWidget(const QString& utilsFolder, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , streamerListFile(utilsFolder)
    , getHotLiver(new GetHotLiver(this))
    , getFollows(new GetFollows(this))
    , downloadVTBList(new DownloadVTBList(this))
{
    // Keys 0 to 5 hold empty lists until the first hot fetch rebuilds the map.
    for (int area = 0; area <= 5; ++area)
        hotLiverDict.insert(area, {});

    resize(600, 900);
    setWindowTitle(QStringLiteral("添加直播间（房号太多的话尽量分批次添加 避免卡死）"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("请输入B站直播间房号 多个房号之间用空格隔开"), this), 0, 0, 1, 4);
    roomLine = new QLineEdit(this);
    roomLine->setObjectName(QStringLiteral("roomLine"));
    grid->addWidget(roomLine, 1, 0, 1, 5);
    auto* done = new QPushButton(QStringLiteral("完成"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setFixedHeight(28);
    done->setStyleSheet(QStringLiteral("background-color:#3daee9"));
    connect(done, &QPushButton::clicked, this, &AddLiverRoomWidget::sendSelectedRoom);
    grid->addWidget(done, 0, 4, 1, 1);
    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    // The tabs fill rows 2 to 6 under the label, "完成" and the one-line room field.
    grid->addWidget(tabs, 2, 0, 5, 5);

    // The pages are built in a different order from their tab order (hot, list, follow), and
    // building the list page already reads the list file.
    QWidget* hotPage = buildHotPage();
    QWidget* followPage = buildFollowPage();
    QWidget* listPage = buildListPage();
    tabs->addTab(hotPage, QStringLiteral("正在直播"));
    tabs->addTab(listPage, QStringLiteral("个人势/箱"));
    tabs->addTab(followPage, QStringLiteral("关注添加"));

    connect(getHotLiver, &GetHotLiver::roomInfoSummary, this, &AddLiverRoomWidget::collectHotLiverInfo);
    connect(getFollows, &GetFollows::roomInfoSummary, this, &AddLiverRoomWidget::collectFollowLiverInfo);
    connect(downloadVTBList, &DownloadVTBList::vtbList, this, &AddLiverRoomWidget::collectVTBList);
    // Started only here, after the connect above, so the downloaded list is delivered to
    // collectVTBList.
    downloadVTBList->start();
}

AddLiverRoomWidget::~AddLiverRoomWidget() = default;

QWidget* AddLiverRoomWidget::buildHotPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(1, 1, 1, 1);
    for (int area = 0; area < kAreaNames.size(); ++area) {
        // Only area 0 gets true, and area 0 is also the area currentPage starts at.
        auto* button = new PushButton(kAreaNames.at(area), area == 0, page);
        button->setObjectName(QStringLiteral("area%1").arg(area));
        // The area is captured by value, so each button switches to its own index.
        connect(button, &QPushButton::clicked, this, [this, area] { switchHotLiver(area); });
        grid->addWidget(button, 0, area);
        buttonList << button;
    }
    hotTable = newTable(QStringLiteral("hotTable"), page);
    setUpTable(hotTable, kRoomColumns, kRoomWidths, kListRows);
    connect(hotTable->verticalHeader(), &QHeaderView::sectionClicked, this, &AddLiverRoomWidget::hotLiverAdd);
    grid->addWidget(hotTable, 1, 0, 1, 5);
    return page;
}

QWidget* AddLiverRoomWidget::buildFollowPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    // The prompt is real text, not a placeholder, so checkFollows ignores the query until the user
    // replaces it with digits.
    uidLine = new QLineEdit(QStringLiteral("请输入你的uid"), page);
    uidLine->setObjectName(QStringLiteral("uidLine"));
    uidLine->setMaximumWidth(100);
    grid->addWidget(uidLine, 0, 0);
    auto* query = new QPushButton(QStringLiteral("查询"), page);
    query->setObjectName(QStringLiteral("queryButton"));
    query->setFixedHeight(27);
    query->setStyleSheet(QStringLiteral("background-color:#3daee9"));
    connect(query, &QPushButton::clicked, this, &AddLiverRoomWidget::checkFollows);
    grid->addWidget(query, 0, 1);
    grid->addWidget(new QLabel(page), 0, 2);
    grid->addWidget(
        new QLabel(QStringLiteral("自动添加你关注的up直播间 （只能拉取最近关注的100名）"), page), 0, 3, 1, 3);
    followTable = newTable(QStringLiteral("followTable"), page);
    setUpTable(followTable, kRoomColumns, kRoomWidths, kListRows);
    connect(followTable->verticalHeader(), &QHeaderView::sectionClicked, this, &AddLiverRoomWidget::followLiverAdd);
    grid->addWidget(followTable, 1, 0, 6, 6);
    return page;
}

QWidget* AddLiverRoomWidget::buildListPage()
{
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(1, 1, 1, 1);
    vtbTable = newTable(QStringLiteral("vtbTable"), page);
    connect(vtbTable->verticalHeader(), &QHeaderView::sectionClicked, this, &AddLiverRoomWidget::hacoAdd);
    grid->addWidget(vtbTable, 0, 0);
    loadStreamerList();
    return page;
}

void AddLiverRoomWidget::loadStreamerList()
{
    // The table gets lineCount rows, but only the parsed rows are written, so rows past
    // contents.rows stay blank.
    const StreamerListFile::Contents contents = streamerListFile.read();
    vtbList = contents.rows;
    setUpTable(vtbTable, kListColumns, kListWidths, contents.lineCount);
    writeRows(vtbTable, vtbList);
    // A read error is reported, but the table is still set up with whatever was parsed.
    if (!contents.error.isEmpty())
        service::report(service::Severity::Handled, contents.error);
}

void AddLiverRoomWidget::refreshHotLivers()
{
    getHotLiver->start(); // does nothing while a fetch runs
}

QStringList AddLiverRoomWidget::roomIdsOf(const QString& text)
{
    QStringList roomIds;
    // Example: "  123\t45a  678 " becomes "123 45a  678", splits into "123", "45a", "" and "678",
    // and yields 123 and 678.
    const QStringList items = text.trimmed().replace(QLatin1Char('\t'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (const QString& item : items) {
        if (isDecimalDigits(item))
            roomIds << item;
    }
    return roomIds;
}

QString AddLiverRoomWidget::withRoomId(const QString& text, const QString& roomId)
{
    // This is a substring test: with "1234" already in the text, "23" is not appended, and an
    // empty roomId leaves the text unchanged.
    if (text.contains(roomId))
        return text;
    return text + QLatin1Char(' ') + roomId;
}

void AddLiverRoomWidget::appendRoomId(const QString& roomId)
{
    roomLine->setText(withRoomId(roomLine->text(), roomId));
}

void AddLiverRoomWidget::sendSelectedRoom()
{
    emit roomList(roomIdsOf(roomLine->text()));
    // Clearing after the emit means the window starts empty the next time it is shown.
    roomLine->clear();
    hide();
}

void AddLiverRoomWidget::switchHotLiver(int index)
{
    // Clicking the area that is already pushed does nothing, so its table is not rebuilt.
    if (index < 0 || index >= buttonList.size() || buttonList.at(index)->pushToken)
        return;
    currentPage = index;
    for (int area = 0; area < buttonList.size(); ++area)
        buttonList.at(area)->setPushToken(area == index);
    // clear() also removes the header labels, so setUpTable must restore the columns and the "添加"
    // row labels.
    hotTable->clear();
    setUpTable(hotTable, kRoomColumns, kRoomWidths, kListRows);
    writeRows(hotTable, hotLiverDict.value(currentPage));
}

void AddLiverRoomWidget::hotLiverAdd(int row)
{
    const RoomRows rows = hotLiverDict.value(currentPage);
    // Rows come from the stored copy for currentPage; a row with fewer than three fields has no
    // room id and is only reported.
    if (row < 0 || row >= rows.size() || rows.at(row).size() < 3) {
        service::report(service::Severity::Handled,
            QStringLiteral("hot list: row %1 of area %2 holds no room").arg(row).arg(currentPage));
        return;
    }
    appendRoomId(rows.at(row).at(2));
}

void AddLiverRoomWidget::hacoAdd(int row)
{
    if (row < 0 || row >= vtbList.size() || vtbList.at(row).size() < 2)
        return;
    appendRoomId(vtbList.at(row).at(1));
}

void AddLiverRoomWidget::followLiverAdd(int row)
{
    // followLiverList has one entry per fetched row, so a header row index maps straight onto it.
    if (row < 0 || row >= followLiverList.size())
        return;
    appendRoomId(followLiverList.at(row));
}

void AddLiverRoomWidget::checkFollows()
{
    const QString uid = uidLine->text();
    // Anything but plain digits, including the initial prompt, returns without fetching.
    if (!isDecimalDigits(uid))
        return;
    getFollows->setUID(uid);
    getFollows->start(); // does nothing while a fetch runs
}

void AddLiverRoomWidget::collectHotLiverInfo(const AreaRows& areas)
{
    // The map is rebuilt from the list position of each area, so keys from an earlier, longer
    // result do not stay.
    hotLiverDict.clear();
    for (int area = 0; area < areas.size(); ++area)
        hotLiverDict.insert(area, areas.at(area));
    // The table is not cleared here, so rows from a longer earlier result can remain below the new
    // ones.
    writeRows(hotTable, hotLiverDict.value(currentPage));
}

void AddLiverRoomWidget::collectFollowLiverInfo(const RoomRows& rows)
{
    followLiverList.clear();
    for (const RoomRow& row : rows)
        followLiverList << row.value(2);
    writeRows(followTable, rows);
}

void AddLiverRoomWidget::collectVTBList(const QStringList& lines)
{
    QString error;
    // Only the file is replaced; vtbList and the list table keep what was read when the page was
    // built.
    if (!streamerListFile.replace(lines, &error))
        service::report(service::Severity::Handled, error);
}

} // namespace cards
