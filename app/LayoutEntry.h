#pragma once

namespace app {

// Where one tile stands in the grid: the cell and the span it takes.
struct LayoutEntry
{
    int row = 0;
    int column = 0;
    int rowSpan = 1;
    int columnSpan = 1;

    friend bool operator==(const LayoutEntry& a, const LayoutEntry& b)
    {
        return a.row == b.row && a.column == b.column && a.rowSpan == b.rowSpan && a.columnSpan == b.columnSpan;
    }
    friend bool operator!=(const LayoutEntry& a, const LayoutEntry& b) { return !(a == b); }
};

} // namespace app
