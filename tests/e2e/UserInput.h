#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// What a user does with the mouse and the keyboard, sent to the test's X display through
// xdotool (real input events, the same the X server would get from devices).
class UserInput
{
public:
    static bool available(); // whether xdotool runs

    static void moveTo(const QPoint& point);
    // Presses the left button at from, moves to to in steps, and releases it there.
    static void drag(const QPoint& from, const QPoint& to);
    static void click(const QPoint& point, int button = 1);
    static void doubleClick(const QPoint& point);
    // Keys by their X names ("Down", "Return", "ctrl+a"), one after another.
    static void keys(const QStringList& names);
    static void type(const QString& text);

private:
    static void run(const QStringList& arguments);
    static void pause(int ms);
};
