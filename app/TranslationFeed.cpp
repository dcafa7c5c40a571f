/*
 * The merged translation window: a row of per-room check boxes placed by a local flow layout,
 * clear and save buttons, and a read-only plain-text list fed from a TranslationLog.
 * addTranslation records each line in the log, then either appends it at once or queues it in
 * m_pending while the single-shot flush timer runs, so a burst reaches the list in one edit. When
 * the log drops old lines, dropFromList trims the list first and then the queue. applySetting and
 * roomToggled rebuild the list from the log's shown lines, and moves and resizes are written back
 * into the shared setting entry except while m_applying is set.
 */
#include "app/TranslationFeed.h"

#include "service/Report.h"
#include "widgets/Prompts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace app {

namespace {

// Bounds for the stored window size: a stored width of 50 becomes 240, and a stored width of
// 100000 becomes 16384.
constexpr int kMinWidth = 240;
constexpr int kMinHeight = 160;
constexpr int kMaxSide = 16384;

// A button's text reads "&" as the mark of a shortcut letter; a streamer's name is shown
// as it is.
QString buttonText(const QString& text)
{
    // "A&B" becomes "A&&B", which the box shows as "A&B" with no shortcut letter.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Lays its widgets out left to right and begins a new row where the next would not fit: the
// row of check boxes needs no more width than its widest box, and takes as many rows as the
// width it is given asks for.
class FlowLayout : public QLayout
{
public:
    // Pixels between boxes in a row and between rows.
    static constexpr int kColumnGap = 12;
    static constexpr int kRowGap = 4;

    explicit FlowLayout(QWidget* parent)
        : QLayout(parent)
    {
        setContentsMargins(0, 0, 0, 0);
    }
    ~FlowLayout() override
    {
        // The layout owns its items and deletes them here; deleting a widget item leaves the
        // widget itself to its parent.
        while (QLayoutItem* item = FlowLayout::takeAt(0))
            delete item;
    }
    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // QList::value gives nullptr past the end, which is what QLayout expects when it walks the
    // items.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        // An out-of-range index gives nullptr, which ends the destructor's loop.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Runs the arrangement without placing anything, so the window's layout can give the box area
    // the height its wrapped rows need at a given width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override
    {
        // At the narrowest width each box stands alone in its row, so the minimum is the largest
        // single item's minimum plus the margins.
        QSize size(0, 0);
        for (const QLayoutItem* item : m_items)
            if (!item->isEmpty())
                size = size.expandedTo(item->minimumSize());
        const QMargins margins = contentsMargins();
        return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // The height the items take in rect's width; with place, they are put there too.
    int arrange(const QRect& rect, bool place) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize size = item->sizeHint();
            // A new row begins only when the item is not first in its row and would pass the right
            // edge, so an item wider than the area still gets a row. With area width 400 and boxes
            // 180 wide, boxes stand at x 0 and 192 (ending at 372), and the third, at 384, would
            // end at 564, so it wraps.
            if (x > area.x() && x + size.width() > area.x() + area.width()) {
                x = area.x();
                y += rowHeight + kRowGap;
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + kColumnGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        // The height runs from rect's top to the bottom of the last row, plus the bottom margin;
        // with no visible items it is the top margin plus the bottom margin.
        return y + rowHeight - rect.y() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> m_items;
};

} // namespace

// Members are built in declaration order, so m_roomArea exists before m_roomRows is made on it.
TranslationFeed::TranslationFeed(TranslationFeedSetting& setting, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_setting(setting)
    , m_roomArea(new QWidget(this))
    , m_roomRows(new FlowLayout(m_roomArea))
    , m_clearButton(new QPushButton(QStringLiteral("清空"), this))
    , m_saveButton(new QPushButton(QStringLiteral("保存"), this))
    , m_list(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("translationFeed"));
    setWindowTitle(QStringLiteral("同传汇总"));
    // Gives the log an elapsed-time stamp for each line that addTranslation hands it.
    m_clock.start();

    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_list->setObjectName(QStringLiteral("lines"));
    m_list->setReadOnly(true);
    // The list only takes lines from code; an undo history would grow with every appended and
    // dropped line.
    m_list->setUndoRedoEnabled(false);
    m_list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    m_roomArea->setObjectName(QStringLiteral("rooms"));
    auto* top = new QHBoxLayout;
    top->addWidget(m_roomArea, 1);
    top->addWidget(m_clearButton, 0, Qt::AlignTop);
    top->addWidget(m_saveButton, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);

    connect(m_clearButton, &QPushButton::clicked, this, &TranslationFeed::clearLines);
    connect(m_saveButton, &QPushButton::clicked, this, &TranslationFeed::saveLines);

    // Single-shot: flush restarts the timer only while lines keep arriving, so it stops after one
    // quiet interval.
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushInterval);
    connect(&m_flushTimer, &QTimer::timeout, this, &TranslationFeed::flush);

    // Runs last, because it resizes and moves the window and rebuilds the list, which must already
    // exist.
    applySetting();
}

void TranslationFeed::applySetting()
{
    // Keeps any move or resize event delivered while applying from writing a half-applied geometry
    // back into the entry.
    m_applying = true;
    const QRect geometry = m_setting.geometry;
    resize(std::clamp(geometry.width(), kMinWidth, kMaxSide), std::clamp(geometry.height(), kMinHeight, kMaxSide));
    // A place on no screen (a screen since removed) is left to the window system.
    if (QGuiApplication::screenAt(geometry.topLeft()))
        move(geometry.topLeft());
    m_applying = false;
    // Stores what the window actually took, so a clamped size or a position left unchanged
    // replaces the stored values.
    rememberGeometry();

    m_log.setHiddenRooms(m_setting.hiddenRooms);
    for (QCheckBox* box : qAsConst(m_roomBoxes)) {
        // Without the blocker, setting a box would call roomToggled, which writes hiddenRooms back
        // and emits settingChanged in the middle of applying.
        const QSignalBlocker blocker(box);
        box->setChecked(!m_log.isRoomHidden(box->property("roomId").toString()));
    }
    // The hidden set may have changed which lines are shown.
    rebuildList();
}

void TranslationFeed::rememberGeometry()
{
    if (m_applying)
        return;
    m_setting.geometry = QRect(pos(), size());
}

void TranslationFeed::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    rememberGeometry();
}

void TranslationFeed::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rememberGeometry();
}

void TranslationFeed::closeEvent(QCloseEvent* event)
{
    rememberGeometry();
    event->accept();
    // Lets the owner store the last geometry.
    emit settingChanged();
}

void TranslationFeed::setRooms(const QVector<Room>& rooms)
{
    // Deleting a box also removes it from m_roomRows; an empty rooms vector leaves no boxes at
    // all.
    qDeleteAll(m_roomBoxes);
    m_roomBoxes.clear();
    for (const Room& room : rooms) {
        // Tile id 0 reads as 1, and floating window id 9 reads as 10.
        const QString text = QStringLiteral("窗口%1 %2").arg(room.tileId + 1).arg(room.name);
        auto* box = new QCheckBox(m_roomArea);
        // Elided first and escaped after, so the measured width is that of the text the box shows.
        box->setText(buttonText(box->fontMetrics().elidedText(text, Qt::ElideRight, kBoxTextWidth)));
        // The whole name on hover, as plain text: a name is a stranger's text too.
        box->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
        box->setObjectName(QStringLiteral("room%1").arg(room.tileId + 1));
        // applySetting and roomToggled find a room's boxes through this property.
        box->setProperty("roomId", room.roomId);
        box->setChecked(!m_log.isRoomHidden(room.roomId));
        const QString roomId = room.roomId;
        connect(box, &QCheckBox::toggled, this, [this, roomId](bool shown) { roomToggled(roomId, shown); });
        m_roomRows->addWidget(box);
        m_roomBoxes.append(box);
    }
}

void TranslationFeed::roomToggled(const QString& roomId, bool shown)
{
    m_log.setRoomHidden(roomId, !shown);
    // Takes the list from the log, so the entry holds the same set the log applies.
    m_setting.hiddenRooms = m_log.hiddenRooms();
    // Two tiles may show the same room: their boxes say the same.
    for (QCheckBox* box : qAsConst(m_roomBoxes)) {
        if (box->property("roomId").toString() != roomId)
            continue;
        const QSignalBlocker blocker(box);
        box->setChecked(shown);
    }
    rebuildList();
    emit settingChanged();
}

void TranslationFeed::addTranslation(int tileId, const QString& roomId, const QString& name, const QString& comment)
{
    // Time of arrival; the display text is taken before the line is moved into the log.
    danmaku::TranslationLine line {QTime::currentTime(), tileId, roomId, name, comment};
    const QString text = line.display();
    const danmaku::TranslationLog::Added added = m_log.add(std::move(line), m_clock.elapsed());
    // The log may drop older lines as it takes this one; those that were shown leave the list or
    // the queue before the new line is added.
    if (added.droppedShown > 0)
        dropFromList(added.droppedShown);
    // A line from a hidden room stays in the log but is not shown.
    if (!added.shown)
        return;
    // For lines at 0, 50 and 120 ms, the first is shown at 0 and the other two together at 200; if
    // nothing more comes, the timer stops at 400.
    if (!m_flushTimer.isActive()) {
        appendToList(QStringList {text});
        m_flushTimer.start();
        return;
    }
    m_pending.append(text);
}

void TranslationFeed::flush()
{
    if (m_pending.isEmpty())
        return; // the batch closes: the next line is shown at once
    appendToList(m_pending);
    m_pending.clear();
    m_flushTimer.start();
}

void TranslationFeed::flushPending()
{
    m_flushTimer.stop();
    flush();
    // flush restarts the timer whenever it had lines; stopping again closes the batch, so the next
    // line is shown at once.
    m_flushTimer.stop();
}

void TranslationFeed::appendToList(const QStringList& lines)
{
    QScrollBar* scrollBar = m_list->verticalScrollBar();
    // Read before inserting, since the insertion raises the maximum.
    const bool following = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(m_list->document());
    // One edit for the whole batch: the list lays out and repaints once.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (const QString& line : lines) {
        // No separator before the first line: the empty document's single block takes it, so the
        // list holds exactly m_listLines blocks.
        if (m_listLines > 0)
            cursor.insertBlock();
        // Plain characters only: nothing in a comment is read as markup.
        cursor.insertText(line);
        ++m_listLines;
    }
    cursor.endEditBlock();
    // The newest line stays in sight unless the user scrolled up to read older ones.
    if (following)
        scrollBar->setValue(scrollBar->maximum());
}

void TranslationFeed::dropFromList(int count)
{
    // Dropped lines are oldest first, so they leave the list before the queue. With 3 listed, 2
    // queued and a count of 4, the list is cleared and 1 queued line goes.
    const int fromList = std::min(count, m_listLines);
    if (fromList == m_listLines) {
        m_list->clear();
        m_listLines = 0;
    } else if (fromList > 0) {
        QTextDocument* document = m_list->document();
        QScrollBar* scrollBar = m_list->verticalScrollBar();
        const bool following = scrollBar->value() >= scrollBar->maximum();
        // The list scrolls by laid-out lines; a user reading older lines keeps them in
        // sight while the oldest go.
        int droppedRows = 0;
        if (!following)
            for (QTextBlock block = document->firstBlock(); block.blockNumber() < fromList; block = block.next())
                droppedRows += std::max(1, block.lineCount());
        const int value = scrollBar->value();
        QTextCursor cursor(document);
        // The selection runs from the document start to the start of the first kept block, taking
        // the dropped blocks with their separators.
        cursor.setPosition(document->findBlockByNumber(fromList).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        m_listLines -= fromList;
        // With the bar at 50 and 6 rows dropped, it moves to 44.
        scrollBar->setValue(following ? scrollBar->maximum() : std::max(0, value - droppedRows));
    }
    // The rest were still waiting for the list.
    const int fromPending = std::min(count - fromList, int(m_pending.size()));
    m_pending.erase(m_pending.begin(), m_pending.begin() + fromPending);
}

void TranslationFeed::rebuildList()
{
    m_flushTimer.stop();
    // The log's shown lines already hold the queued ones.
    m_pending.clear();
    const QStringList lines = m_log.shownLines();
    m_list->setPlainText(lines.join(QLatin1Char('\n')));
    m_listLines = lines.size();
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
}

QStringList TranslationFeed::shownLines() const
{
    QStringList lines;
    // An empty document still has one empty block, which would otherwise be read as one empty
    // line.
    if (m_listLines == 0)
        return lines;
    for (QTextBlock block = m_list->document()->firstBlock(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void TranslationFeed::clearLines()
{
    m_flushTimer.stop();
    m_pending.clear();
    // Clears the log too, so a later save or rebuild does not bring back the cleared lines.
    m_log.clear();
    m_list->clear();
    m_listLines = 0;
}

void TranslationFeed::saveLines()
{
    const QString path = widgets::Prompts::saveFileName(
        this, QStringLiteral("选择保存路径"), QStringLiteral("同传汇总.txt"), QStringLiteral("*.txt"));
    if (path.isEmpty())
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure
    // leaves any existing file as it was.
    QSaveFile file(path);
    // The checks stop at the first step that fails, so errorString tells of that step.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_log.shownText()) < 0 || !file.commit()) {
        const QString error = file.errorString();
        service::report(service::Severity::Handled, QStringLiteral("save %1: %2").arg(path, error));
        // A save the user asked for does not fail in silence.
        widgets::Prompts::information(this, QStringLiteral("保存失败"), path);
    }
}

} // namespace app
