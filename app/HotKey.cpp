/*
 * Builds the fixed shortcut window, 350 by 150, with one label per key line, placed down column 0
 * of a grid in the order the lines are written.
 */
#include "app/HotKey.h"

#include <QGridLayout>
#include <QLabel>

namespace app {

HotKey::HotKey(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("hotKey"));
    resize(350, 150);
    setWindowTitle(QStringLiteral("快捷键"));
    auto* layout = new QGridLayout(this);
    const QString lines[] = {
        QStringLiteral("F、f —— 全屏"),
        QStringLiteral("H、h —— 隐藏控制条"),
        QStringLiteral("M、m —— 除当前鼠标悬停窗口外全部静音"),
        QStringLiteral("T、t —— 同传汇总"),
    };
    int row = 0;
    for (const QString& line : lines)
        layout->addWidget(new QLabel(line, this), row++, 0);
}

} // namespace app
