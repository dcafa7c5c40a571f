#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// What a user does with the mouse and the keyboard, sent to the test's X display through
// xdotool (real input events, the same the X server would get from devices). Each call
// returns whether every xdotool step ran.
class UserInput
{
public:
    static bool available(); // whether xdotool runs

    static bool moveTo(const QPoint& point);
    // Presses the left button at from, moves to to in steps, and releases it there.
    static bool drag(const QPoint& from, const QPoint& to);
    static bool click(const QPoint& point, int button = 1);
    static bool doubleClick(const QPoint& point);
    // Keys by their X names ("Down", "Return", "ctrl+a", "shift+h"), one after another.
    static bool keys(const QStringList& names);
    // Gives the window the keyboard focus (no window manager runs on the test display).
    static bool focus(unsigned long window);
    // Gives the window the keyboard and types one key.
    static bool key(unsigned long window, const QString& name);
    static bool type(const QString& text);

private:
    static bool run(const QStringList& arguments);
    static void pause(int ms);
};
