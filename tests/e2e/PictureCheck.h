#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

// What a person looking at the screen would judge: whether an area shows the moving test
// pattern of the simulator's streams, whether it changed, and whether a text drawn the way
// the program draws it is visible there.
class PictureCheck
{
public:
    // How many of the 64 coarse colours (four levels per channel) each cover at least 0.5 % of
    // the picture. The test pattern shows eight or more; a black tile with an overlay shows
    // three or four.
    static int coarseColours(const QImage& picture);
    static bool showsPattern(const QImage& picture) { return coarseColours(picture) >= kPatternColours; }

    // The share of pixels (0 to 1) whose colour differs by more than 48 in some channel.
    static double changedShare(const QImage& a, const QImage& b);

    // Draws text in a QLabel named and styled as the program's (the application style sheet
    // and font must already be set), inside a widget painted background, and returns the
    // smallest area of the label's inside holding ink.
    static QImage renderedText(const QString& text, const QFont& font, const QString& objectName,
        const QString& labelStyle, const QColor& background);

    // Whether needle appears anywhere in haystack, pixel for pixel within a small tolerance.
    static bool contains(const QImage& haystack, const QImage& needle) { return !find(haystack, needle).isNull(); }
    // Where needle first appears in haystack (reading rows top to bottom): the area it covers,
    // empty when it appears nowhere.
    static QRect find(const QImage& haystack, const QImage& needle);

    static constexpr int kPatternColours = 6;
};
