#pragma once

#include <QMetaType>
#include <QString>

namespace danmaku {

// The words that mark a comment as a translation unless the user chose others.
inline QString defaultFilterWords()
{
    return QStringLiteral("【 [ {");
}

// The overlay settings of one tile: six kept under the record's `danmu` key, and the
// comment filter (blocked words and patterns, a cap per second) kept under its own key.
// The defaults are those of a fresh settings file, and every overlay without an entry of
// its own (a floating window's) starts with them too.
struct TextSetting
{
    bool shown = true;
    int opacity = 50; // background opacity in percent, 7..100
    int widthIndex = 1; // 0..9 for 10 % .. 100 % of the tile's width
    int heightIndex = 7; // 0..9 for 10 % .. 100 % of the tile's height
    int paneMode = 0; // 0 both panes, 1 danmaku pane only, 2 translation pane only
    QString filterWords = defaultFilterWords();
    QString blockedWords; // separated by blanks
    QString blockedPatterns; // regular expressions, separated by blanks
    int capPerSecond = 0; // comments shown per second at most; 0: no cap

    // Files of the first versions held only whether each overlay was shown. Such an entry
    // has always been read with a fainter background than a fresh record gives, and the
    // overlays of those users have looked so ever since.
    static constexpr int kOldFormOpacity = 20;
    static TextSetting oldForm(bool shown)
    {
        TextSetting setting;
        setting.shown = shown;
        setting.opacity = kOldFormOpacity;
        return setting;
    }
    // A floating window's overlay is kept nowhere and has always opened smaller and fainter
    // than a grid tile's: 30 % of the width by 70 % of the height, at 20 %.
    static TextSetting floatingWindow()
    {
        TextSetting setting;
        setting.opacity = 20;
        setting.widthIndex = 2;
        setting.heightIndex = 6;
        return setting;
    }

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

Q_DECLARE_METATYPE(danmaku::TextSetting)
