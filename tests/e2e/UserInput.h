#pragma once

#include <QPoint>
#include <QString>

// Keys and clicks as a user gives them, through xdotool on the test's X display.
namespace UserInput {

// Gives the window the keyboard focus (no window manager runs on the test display).
bool focus(unsigned long window);
// Presses and releases keys, xdotool's names: "t", "ctrl+a".
bool key(const QString& keys);
// A left click at a point on screen.
bool click(const QPoint& point);

} // namespace UserInput
