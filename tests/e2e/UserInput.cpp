#include "UserInput.h"

#include <QProcess>
#include <QTest>

bool UserInput::available()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("version")});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

void UserInput::run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    xdotool.waitForFinished(20000);
}

// A person's hand is not instant either: the program sees each step as a separate event,
// and keeps the events of the test's own process turning meanwhile.
void UserInput::pause(int ms)
{
    QTest::qWait(ms);
}

void UserInput::moveTo(const QPoint& point)
{
    run({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

void UserInput::drag(const QPoint& from, const QPoint& to)
{
    moveTo(from);
    pause(300);
    run({QStringLiteral("mousedown"), QStringLiteral("1")});
    pause(800);
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step) {
        moveTo(from + (to - from) * step / kSteps);
        pause(100);
    }
    moveTo(to + QPoint(2, 2));
    pause(300);
    moveTo(to);
    pause(500);
    run({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void UserInput::click(const QPoint& point, int button)
{
    moveTo(point);
    pause(200);
    run({QStringLiteral("click"), QString::number(button)});
}

void UserInput::doubleClick(const QPoint& point)
{
    moveTo(point);
    pause(200);
    run({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
        QStringLiteral("120"), QStringLiteral("1")});
}

void UserInput::keys(const QStringList& names)
{
    for (const QString& name : names) {
        run({QStringLiteral("key"), name});
        pause(250);
    }
}

void UserInput::type(const QString& text)
{
    run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}
