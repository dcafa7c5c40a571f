/*
 * Checks the shortcut window app::HotKey from the outside: its title, the text of the label in
 * each of its four grid rows, and, once shown on a real screen, that each label gets the room it
 * asks for and sits below the one before. Both tests find labels through labelAt, which reads
 * column 0 of the window's top-level grid layout, so they rely on the window placing its lines in
 * a QGridLayout, one per row.
 */
#include "app/HotKey.h"

#include <QGridLayout>
#include <QLabel>
#include <QtTest>

// The shortcut window: every key of the main window on a line of its own, each line shown
// whole in the window.
class TestHotKey : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void everyLineShownWhole();
};

namespace {

// Returns the label in column 0 of the given grid row, or null when the window has no grid layout,
// the row lies past the grid's last row, or the cell holds no label, so the tests report a missing
// row instead of crashing.
QLabel* labelAt(QWidget& window, int row)
{
    auto* grid = qobject_cast<QGridLayout*>(window.layout());
    if (!grid || row >= grid->rowCount())
        return nullptr;
    QLayoutItem* item = grid->itemAtPosition(row, 0);
    return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
}

} // namespace

// Rows are counted from 0 in grid order, and each text is compared character for character,
// separators included.
void TestHotKey::lines_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("full screen") << 0 << QStringLiteral("F、f —— 全屏");
    QTest::newRow("control bar") << 1 << QStringLiteral("H、h —— 隐藏控制条");
    QTest::newRow("mute others") << 2 << QStringLiteral("M、m —— 除当前鼠标悬停窗口外全部静音");
    QTest::newRow("translations") << 3 << QStringLiteral("T、t —— 同传汇总");
}

void TestHotKey::lines()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    app::HotKey window;
    QCOMPARE(window.windowTitle(), QStringLiteral("快捷键"));
    QLabel* label = labelAt(window, row);
    QVERIFY2(label, qPrintable(QStringLiteral("no line in row %1").arg(row)));
    QCOMPARE(label->text(), text);
    // Counts labels anywhere under the window, so a fifth, stray line fails even when every
    // checked row is right.
    QCOMPARE(window.findChildren<QLabel*>().size(), 4);
}

void TestHotKey::everyLineShownWhole()
{
    app::HotKey window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // 350 × 150, or more where a font needs more room for a line.
    QVERIFY(window.width() >= 350);
    QVERIFY(window.height() >= 150);
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    QCOMPARE(labels.size(), 4);
    // Starts at -1 so a first row whose top is 0 still passes the strictly-greater check; each
    // later row must start below the previous row's last pixel.
    int previousBottom = -1;
    for (int row = 0; row < 4; ++row) {
        QLabel* label = labelAt(window, row);
        QVERIFY(label);
        QVERIFY(label->isVisible());
        const QRect place = label->geometry();
        const QString where = QStringLiteral("row %1 at %2,%3 %4x%5 in %6x%7, needs %8x%9")
                                  .arg(row)
                                  .arg(place.x())
                                  .arg(place.y())
                                  .arg(place.width())
                                  .arg(place.height())
                                  .arg(window.width())
                                  .arg(window.height())
                                  .arg(label->sizeHint().width())
                                  .arg(label->sizeHint().height());
        QVERIFY2(window.rect().contains(place), qPrintable(where));
        // Width is held to the size hint so no text is cut off, while height need only fit one
        // font line, since each label holds a single line.
        QVERIFY2(place.width() >= label->sizeHint().width(), qPrintable(where));
        QVERIFY2(place.height() >= label->fontMetrics().height(), qPrintable(where));
        QVERIFY2(place.top() > previousBottom, qPrintable(where)); // one line under the other
        previousBottom = place.bottom();
    }
}

QTEST_MAIN(TestHotKey)
#include "test_hot_key.moc"
