#include "UserInput.h"

#include <QProcess>
#include <QStringList>

namespace {

QStringList moveTo(const QPoint& at)
{
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"),
        QStringLiteral("0.2")};
}

} // namespace

bool UserInput::run(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(20000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool UserInput::click(const QPoint& at)
{
    return run(moveTo(at) + QStringList {QStringLiteral("click"), QStringLiteral("1")});
}

bool UserInput::drag(const QPoint& from, const QPoint& to)
{
    QStringList arguments = moveTo(from);
    arguments << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.2");
    constexpr int kSteps = 5;
    for (int step = 1; step <= kSteps; ++step)
        arguments << moveTo(from + (to - from) * step / kSteps);
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return run(arguments);
}

bool UserInput::key(unsigned long window, const QString& key)
{
    const QString id = QString::number(window);
    return run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id, QStringLiteral("sleep"),
        QStringLiteral("0.2"), QStringLiteral("key"), key});
}
