#include "app/ScrollArea.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace app {

ScrollArea::ScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("scrollArea"));
    setStyleSheet(QStringLiteral("border-width:0px"));
    setMinimumHeight(111);
}

void ScrollArea::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel towards oneself moves the strip right, as it reads left to right.
    const int delta = event->angleDelta().y();
    QScrollBar* bar = horizontalScrollBar();
    if (delta < 0)
        bar->setValue(bar->value() + kWheelStep);
    else if (delta > 0)
        bar->setValue(bar->value() - kWheelStep);
    event->accept();
}

} // namespace app
