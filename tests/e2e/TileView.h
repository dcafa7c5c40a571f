#pragma once

#include <QImage>
#include <QRect>
#include <QString>

class LiveSim;
class X11Screen;

// How a tile of the running program looks to a person in front of the screen: its picture,
// its labels, and what the simulator was asked for on its behalf.
namespace TileView {

// The tile's inside, clear of its border.
QRect inner(const QRect& tile);
// The strip of the tile where the top label lies, and the one of the control frame.
QRect topStrip(const QRect& tile);
QRect bottomStrip(const QRect& tile);

// The top label's and the control frame's name label's texts as the program draws them
// (the application style sheet and font must be set in the test).
QImage topLabelText(const QString& text);
QImage titleLabelText(const QString& text);

// Waits until the screen area strip shows needle, moving the pointer into the tile from
// outside it, again and again (the labels show when the pointer enters the tile and hide once
// it has rested for two seconds).
bool seesText(X11Screen& screen, const QRect& tile, const QRect& strip, const QImage& needle, int timeoutMs = 10000);

// Waits until the area shows the test pattern moving: two looks a second apart that both
// show its colours and differ.
bool seesMovingPattern(X11Screen& screen, const QRect& area, int timeoutMs);

constexpr int kOverlayBar = 25; // the height of a comment overlay's drag bar

// The comment overlay standing over a tile: a top-level window smaller than the tile whose
// corner is inside it (null when there is none).
QRect overlayOver(const X11Screen& screen, const QRect& tile);

// The overlay's two panes, side by side in its area below the bar, a little inside: the
// danmaku pane and, below it, the translation pane.
QRect danmakuPane(const QRect& overlay);
QRect translationPane(const QRect& overlay);
// The overlay's option button (it opens "弹幕窗设置"), left of the close button at the right end
// of its bar.
QPoint optionButton(const QRect& overlay);

// Sends a comment for room through the simulator and waits until the pane changes.
bool commentShows(
    LiveSim& sim, X11Screen& screen, const QRect& pane, const QString& room, const QString& comment, int timeoutMs);

// The stream address requests made for a room, and those asking for quality code qn
// (0: any quality).
int playUrlRequests(const LiveSim& sim, const QString& room, int qn = 0);

} // namespace TileView
