/*
 * Tests the layout chooser, a top-level window with a 4 x 4 grid of sixteen previews named layout0
 * to layout15. Each preview is built from one entry of app::layoutList() and draws its cells as
 * numbered labels placed by that entry's rows, columns and spans. The tests also check the hover
 * style sheets and that a press of any mouse button emits layoutConfig once with the chosen layout
 * and hides the panel. They check that sendLayout does nothing for indexes outside 0 to 15.
 */
#include "app/LayoutConfig.h"
#include "app/LayoutPanel.h"

#include <QGridLayout>
#include <QtTest>

using app::LayoutEntry;
using app::LayoutSettingPanel;
using app::LayoutWidget;

class TestLayoutPanel : public QObject
{
    Q_OBJECT
private slots:
    void window()
    {
        LayoutSettingPanel panel;
        // The panel is its own window and starts hidden, so whoever uses it must show it.
        QVERIFY(panel.isWindow());
        QCOMPARE(panel.windowTitle(), QStringLiteral("选择布局方式"));
        QCOMPARE(panel.size(), QSize(1280, 720));
        QVERIFY(panel.isHidden());
        auto* grid = qobject_cast<QGridLayout*>(panel.layout());
        QVERIFY(grid);
        QCOMPARE(grid->spacing(), 15);
        QCOMPARE(grid->contentsMargins(), QMargins(15, 15, 15, 15));
        QCOMPARE(grid->count(), 16);
        // Preview i sits at row i / 4, column i % 4, so layout6 must be at row 1, column 2 and
        // span a single cell.
        for (int i = 0; i < 16; ++i) {
            auto* preview = panel.findChild<LayoutWidget*>(QStringLiteral("layout%1").arg(i));
            QVERIFY(preview);
            // The preview keeps the index it was created with in number, and it must match the
            // name's suffix.
            QCOMPARE(preview->number, i);
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(preview), &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(row, i / 4);
            QCOMPARE(column, i % 4);
            QCOMPARE(rowSpan, 1);
            QCOMPARE(columnSpan, 1);
        }
    }

    void previewCells_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 16; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }

    void previewCells()
    {
        QFETCH(int, index);
        const auto& layout = app::layoutList().at(index);
        LayoutWidget preview(layout, index);
        auto* grid = qobject_cast<QGridLayout*>(preview.layout());
        QVERIFY(grid);
        QCOMPARE(grid->count(), int(layout.size()));
        for (int k = 0; k < grid->count(); ++k) {
            // Grid items are not assumed to follow entry order. Each label's text is a 1-based
            // number that names the entry it draws, so the position is checked against
            // layout[number - 1] rather than against k.
            auto* cell = qobject_cast<app::Label*>(grid->itemAt(k)->widget());
            QVERIFY(cell);
            const int number = cell->text().toInt();
            // The range check comes before layout[number - 1], so a label with a bad number fails
            // here instead of indexing outside the vector.
            QVERIFY(number >= 1 && number <= int(layout.size()));
            const LayoutEntry& entry = layout[number - 1];
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(k, &row, &column, &rowSpan, &columnSpan);
            QCOMPARE(row, entry.row);
            QCOMPARE(column, entry.column);
            QCOMPARE(rowSpan, entry.rowSpan);
            QCOMPARE(columnSpan, entry.columnSpan);
        }
    }

    void cellLook()
    {
        app::Label cell(QStringLiteral("3"));
        QCOMPARE(cell.text(), QStringLiteral("3"));
        QCOMPARE(cell.font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(cell.font().pointSize(), 13);
        QVERIFY(cell.font().bold());
        QCOMPARE(cell.alignment(), Qt::AlignCenter);
        QCOMPARE(cell.styleSheet(), QStringLiteral("background-color:#4682B4"));
    }

    void hoverColours()
    {
        LayoutWidget preview(app::layoutList().at(7), 7);
        // Enter and Leave are sent straight to the preview without moving a real pointer, so only
        // the widget's own event handling changes the style sheet. After Leave the background is
        // fully transparent.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&preview, &enter);
        QCOMPARE(preview.styleSheet(), QStringLiteral("background-color:#AFEEEE"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&preview, &leave);
        QCOMPARE(preview.styleSheet(), QStringLiteral("background-color:#00000000"));
    }

    void anyButtonChoosesAndHides_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("button");
        QTest::newRow("top left, left button") << 0 << int(Qt::LeftButton);
        QTest::newRow("2x2, left button") << 7 << int(Qt::LeftButton);
        QTest::newRow("2x2, right button") << 7 << int(Qt::RightButton);
        QTest::newRow("3x3, middle button") << 15 << int(Qt::MiddleButton);
        QTest::newRow("large left, right button") << 5 << int(Qt::RightButton);
    }

    void anyButtonChoosesAndHides()
    {
        QFETCH(int, index);
        QFETCH(int, button);
        LayoutSettingPanel panel;
        std::vector<std::vector<LayoutEntry>> sent;
        connect(&panel, &LayoutSettingPanel::layoutConfig, this,
            [&sent](const std::vector<LayoutEntry>& layout) { sent.push_back(layout); });
        panel.show();
        // Waits until the panel is on screen so that the press at (2, 2) lands on a shown preview.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* preview = panel.findChild<LayoutWidget*>(QStringLiteral("layout%1").arg(index));
        QVERIFY(preview);
        // Only a press is sent, with no release, so the choice must be made on the press itself.
        QTest::mousePress(preview, Qt::MouseButton(button), Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(sent.size(), size_t(1));
        // The whole entry vector is compared, so the signal must carry exactly the entries of
        // layoutList() at that index.
        QVERIFY(sent.front() == app::layoutList().at(index));
        QVERIFY(panel.isHidden());
    }

    // Choosing the same layout twice hands it on twice: the chooser does not remember the
    // layout in use.
    void sameLayoutAgain()
    {
        LayoutSettingPanel panel;
        int count = 0;
        connect(
            &panel, &LayoutSettingPanel::layoutConfig, this, [&count](const std::vector<LayoutEntry>&) { ++count; });
        for (int round = 0; round < 2; ++round) {
            // Hiding and then showing each round makes the panel visible before the press, because
            // the previous round's press hid it.
            panel.hide();
            panel.show();
            auto* preview = panel.findChild<LayoutWidget*>(QStringLiteral("layout3"));
            // With no position given, QTest presses at the preview's centre.
            QTest::mousePress(preview, Qt::LeftButton);
            QVERIFY(panel.isHidden());
        }
        QCOMPARE(count, 2);
    }

    void outOfRangeIndexIsIgnored()
    {
        LayoutSettingPanel panel;
        int count = 0;
        connect(
            &panel, &LayoutSettingPanel::layoutConfig, this, [&count](const std::vector<LayoutEntry>&) { ++count; });
        panel.show();
        // 16 is one past the last preview and -1 is below the first. Neither may emit or hide the
        // panel.
        panel.sendLayout(16);
        panel.sendLayout(-1);
        QCOMPARE(count, 0);
        QVERIFY(panel.isVisible());
    }
};

// QTEST_MAIN supplies main with an application object, which the widgets need.
QTEST_MAIN(TestLayoutPanel)
#include "test_layout_panel.moc"
