/*
 * A fixed-height label that emits, while a button is held, its own new position keeping the
 * pressed point under the pointer.
 */
#include "danmaku/Bar.h"

#include <QMouseEvent>

namespace danmaku {

Bar::Bar(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setFixedHeight(25);
}

void Bar::mousePressEvent(QMouseEvent* event)
{
    startPos = event->pos();
    event->accept();
}

void Bar::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() != Qt::NoButton)
        emit moveSignal(mapToParent(event->pos() - startPos));
    event->accept();
}

} // namespace danmaku
