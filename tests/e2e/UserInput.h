#pragma once

#include <QPoint>
#include <QString>

// Input as a user gives it, through xdotool on the test's X display: pointer clicks and
// drags, and keys typed into a window.
class UserInput
{
public:
    static bool click(const QPoint& at);
    // Presses the left button at from, moves to to in a few steps and lets go there.
    static bool drag(const QPoint& from, const QPoint& to);
    // Gives the window the keyboard and types the key (xdotool's key names: "h", "shift+h").
    static bool key(unsigned long window, const QString& key);

private:
    static bool run(const QStringList& arguments);
};
