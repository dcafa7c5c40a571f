/*
 * Drives the X display by running the xdotool command once per step and waiting for it, so the
 * program under test gets input the way it would from devices. Gestures are runs separated by
 * pause. Each step's result joins one bool with the call on the left of &&, so later steps still
 * run after one fails.
 */
#include "UserInput.h"

#include <QProcess>
#include <QTest>

bool UserInput::available()
{
    return run({QStringLiteral("version")});
}

bool UserInput::run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // Success needs the process to end within 20 s without crashing and to exit with 0; if xdotool
    // cannot be started, the wait fails and the result is false.
    return xdotool.waitForFinished(20000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// A person's hand is not instant either: the program sees each step as a separate event,
// and keeps the events of the test's own process turning meanwhile.
void UserInput::pause(int ms)
{
    QTest::qWait(ms);
}

bool UserInput::moveTo(const QPoint& point)
{
    return run({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

bool UserInput::drag(const QPoint& from, const QPoint& to)
{
    bool ok = moveTo(from);
    pause(300);
    ok = run({QStringLiteral("mousedown"), QStringLiteral("1")}) && ok;
    pause(800);
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step) {
        // Each stepped point is rounded per axis: from (0,0) to (120,60), step 1 lands on (10,5)
        // and step 12 on (120,60).
        ok = moveTo(from + (to - from) * step / kSteps) && ok;
        pause(100);
    }
    // Goes two pixels past the target and back, so the last motion before the release arrives at
    // to.
    ok = moveTo(to + QPoint(2, 2)) && ok;
    pause(300);
    ok = moveTo(to) && ok;
    pause(500);
    return run({QStringLiteral("mouseup"), QStringLiteral("1")}) && ok;
}

bool UserInput::click(const QPoint& point, int button)
{
    const bool moved = moveTo(point);
    pause(200);
    return run({QStringLiteral("click"), QString::number(button)}) && moved;
}

bool UserInput::doubleClick(const QPoint& point)
{
    const bool moved = moveTo(point);
    pause(200);
    return run({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
               QStringLiteral("120"), QStringLiteral("1")})
        && moved;
}

bool UserInput::keys(const QStringList& names)
{
    bool ok = true;
    for (const QString& name : names) {
        ok = run({QStringLiteral("key"), name}) && ok;
        pause(250);
    }
    return ok;
}

bool UserInput::focus(unsigned long window)
{
    return run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

bool UserInput::key(unsigned long window, const QString& name)
{
    const bool focused = focus(window);
    pause(200);
    return run({QStringLiteral("key"), name}) && focused;
}

bool UserInput::type(const QString& text)
{
    return run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}
