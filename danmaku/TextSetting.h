#pragma once

#include <QString>

namespace danmaku {

// The six overlay settings of one tile. Grid tiles edit the entry of the settings
// record they were given in place, so a tile's overlay choices are saved with the record.
struct TextSetting
{
    bool shown = true;
    int opacity = 20; // background opacity in percent, 7..100
    int widthIndex = 2; // 0..9 for 10 % .. 100 % of the tile's width
    int heightIndex = 6; // 0..9 for 10 % .. 100 % of the tile's height
    int paneMode = 0; // 0 both panes, 1 danmaku pane only, 2 translation pane only
    QString filterWords = QStringLiteral("【 [ {");

    friend bool operator==(const TextSetting& a, const TextSetting& b)
    {
        return a.shown == b.shown && a.opacity == b.opacity && a.widthIndex == b.widthIndex
            && a.heightIndex == b.heightIndex && a.paneMode == b.paneMode && a.filterWords == b.filterWords;
    }
    friend bool operator!=(const TextSetting& a, const TextSetting& b) { return !(a == b); }
};

} // namespace danmaku
