#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

// A client connection to the test's X display, for what an end-to-end test does as a
// user would: find the program's window, look at the screen, close the window.
class X11Screen
{
public:
    X11Screen(); // connects to $DISPLAY
    ~X11Screen();
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    bool isOpen() const { return m_display != nullptr; }

    // The first mapped top-level window whose title is title; 0 when there is none.
    unsigned long findWindow(const QString& title) const;
    // The window's area on screen.
    QRect geometry(unsigned long window) const;
    // The size of the whole screen.
    QSize size() const;
    // The area of the main window's grid, below its menu bar and control bar. Every tile draws
    // its video into a native window of its own, and together these cover the grid. Qt may
    // make the grid, the menu bar and the control bar native windows too, at any time: the
    // video surfaces are the innermost windows, and the only ones narrower than the main
    // window.
    QRect gridArea(unsigned long window) const;
    // The areas of every mapped top-level window, bottom to top (a tile's comment overlay is
    // one of these).
    QList<QRect> topLevelAreas() const;
    // What the screen shows in area.
    QImage grab(const QRect& area) const;
    // Asks the window to close, as a window manager's close button does.
    void requestClose(unsigned long window) const;
    // Moves the pointer to a point on screen.
    void movePointer(const QPoint& point) const;

private:
    struct _XDisplay* m_display = nullptr;
};
