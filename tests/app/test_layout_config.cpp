/*
 * Pins down the sixteen preset layouts from app::layoutList, each a list of tiles given as row,
 * column, row span and column span in a grid. One test compares each preset with its expected
 * tiles, written in a compact text form and turned into entries by parse. The other checks, for
 * every preset, that there are one to nine tiles, that they cover their bounding grid with no cell
 * shared and none left empty, and that no tile is larger than the first.
 */
#include "app/LayoutConfig.h"

#include <QtTest>

#include <set>
#include <utility>

using app::LayoutEntry;

namespace {

// "r,c,rs,cs r,c,rs,cs ..." to entries.
std::vector<LayoutEntry> parse(const QString& text)
{
    // Each space-separated cell must hold four comma-separated numbers. For example "0,0,2,2
    // 0,2,1,1" gives a 2×2 tile at the origin and a 1×1 tile at row 0, column 2.
    std::vector<LayoutEntry> layout;
    for (const QString& cell : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList n = cell.split(QLatin1Char(','));
        layout.push_back({n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()});
    }
    return layout;
}

} // namespace

class TestLayoutConfig : public QObject
{
    Q_OBJECT
private slots:
    void presets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("entries");
        QTest::newRow("one") << 0 << "0,0,1,1";
        QTest::newRow("two side by side") << 1 << "0,0,1,1 0,1,1,1";
        QTest::newRow("two stacked") << 2 << "0,0,1,1 1,0,1,1";
        QTest::newRow("three stacked") << 3 << "0,0,1,1 1,0,1,1 2,0,1,1";
        QTest::newRow("three side by side") << 4 << "0,0,1,1 0,1,1,1 0,2,1,1";
        QTest::newRow("large left, two right") << 5 << "0,0,2,2 0,2,1,1 1,2,1,1";
        QTest::newRow("large top, two below") << 6 << "0,0,2,2 2,0,1,1 2,1,1,1";
        QTest::newRow("2x2") << 7 << "0,0,1,1 0,1,1,1 1,0,1,1 1,1,1,1";
        QTest::newRow("four stacked") << 8 << "0,0,1,1 1,0,1,1 2,0,1,1 3,0,1,1";
        QTest::newRow("large left, three right") << 9 << "0,0,3,3 0,3,1,1 1,3,1,1 2,3,1,1";
        QTest::newRow("large top, three below") << 10 << "0,0,3,3 3,0,1,1 3,1,1,1 3,2,1,1";
        QTest::newRow("2x3") << 11 << "0,0,1,1 0,1,1,1 0,2,1,1 1,0,1,1 1,1,1,1 1,2,1,1";
        QTest::newRow("large top left, 2+3") << 12 << "0,0,2,2 0,2,1,1 1,2,1,1 2,0,1,1 2,1,1,1 2,2,1,1";
        QTest::newRow("2x4") << 13 << "0,0,1,1 0,1,1,1 0,2,1,1 0,3,1,1 1,0,1,1 1,1,1,1 1,2,1,1 1,3,1,1";
        QTest::newRow("large top left, 3+4") << 14 << "0,0,3,3 0,3,1,1 1,3,1,1 2,3,1,1 3,0,1,1 3,1,1,1 3,2,1,1 3,3,1,1";
        QTest::newRow("3x3") << 15 << "0,0,1,1 0,1,1,1 0,2,1,1 1,0,1,1 1,1,1,1 1,2,1,1 2,0,1,1 2,1,1,1 2,2,1,1";
    }

    void presets()
    {
        QFETCH(int, index);
        QFETCH(QString, entries);
        // The count is checked in every row, so adding or removing a preset fails even when the
        // indexed ones still match.
        QCOMPARE(app::layoutList().size(), size_t(16));
        QVERIFY(app::layoutList().at(index) == parse(entries));
    }

    // Every preset must fill its grid exactly: a gap or an overlap would leave a hole in
    // the main window or stack two tiles on each other.
    void presetsTileTheirGrid_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 16; ++i)
            QTest::newRow(qPrintable(QString::number(i))) << i;
    }

    void presetsTileTheirGrid()
    {
        QFETCH(int, index);
        const auto& layout = app::layoutList().at(index);
        QVERIFY(!layout.empty());
        // The 3x3 preset reaches this limit of nine tiles.
        QVERIFY(layout.size() <= 9);
        std::set<std::pair<int, int>> cells;
        int rows = 0;
        int columns = 0;
        int area = 0;
        for (const LayoutEntry& e : layout) {
            QVERIFY(e.row >= 0 && e.column >= 0 && e.rowSpan >= 1 && e.columnSpan >= 1);
            // Rows and columns grow to the furthest edge any tile reaches, giving the bounding
            // grid; preset 5 reaches 2 rows by 3 columns.
            rows = std::max(rows, e.row + e.rowSpan);
            columns = std::max(columns, e.column + e.columnSpan);
            area += e.rowSpan * e.columnSpan;
            for (int r = e.row; r < e.row + e.rowSpan; ++r)
                for (int c = e.column; c < e.column + e.columnSpan; ++c)
                    QVERIFY2(cells.insert({r, c}).second, "two tiles share a cell");
        }
        // With no cell shared, the summed areas equal the grid area only when no cell is left
        // empty: preset 5 gives 4 + 1 + 1 = 6 = 2 × 3.
        QCOMPARE(area, rows * columns);
        // The first tile must be the largest, ties allowed, so in the 2x2 preset all four 1×1
        // tiles pass.
        const int first = layout.front().rowSpan * layout.front().columnSpan;
        for (const LayoutEntry& e : layout)
            QVERIFY(e.rowSpan * e.columnSpan <= first);
    }
};

QTEST_APPLESS_MAIN(TestLayoutConfig)
#include "test_layout_config.moc"
