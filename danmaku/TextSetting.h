#pragma once

#include <QString>

namespace danmaku {

// The overlay settings of one tile: six kept under the record's `danmu` key, and the
// comment filter (blocked words and patterns, a cap per second) kept under its own key. Grid tiles edit the entry of
// the settings record they were given in place, so a tile's overlay choices are saved with the record.
struct TextSetting
{
    bool shown = true;
    int opacity = 20; // background opacity in percent, 7..100
    int widthIndex = 2; // 0..9 for 10 % .. 100 % of the tile's width
    int heightIndex = 6; // 0..9 for 10 % .. 100 % of the tile's height
    int paneMode = 0; // 0 both panes, 1 danmaku pane only, 2 translation pane only
    QString filterWords = QStringLiteral("【 [ {");
    QString blockedWords; // separated by blanks
    QString blockedPatterns; // regular expressions, separated by blanks
    int capPerSecond = 0; // comments shown per second at most; 0: no cap

    friend bool operator==(const TextSetting& a, const TextSetting& b)
    {
        return a.shown == b.shown && a.opacity == b.opacity && a.widthIndex == b.widthIndex
            && a.heightIndex == b.heightIndex && a.paneMode == b.paneMode && a.filterWords == b.filterWords
            && a.blockedWords == b.blockedWords && a.blockedPatterns == b.blockedPatterns
            && a.capPerSecond == b.capPerSecond;
    }
    friend bool operator!=(const TextSetting& a, const TextSetting& b) { return !(a == b); }
};

} // namespace danmaku
