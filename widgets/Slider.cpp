/*
 * Replaces the slider's mouse handling so that presses and drags set the value from the pointer's
 * x and announce it, while wheel events are accepted and dropped.
 */
#include "widgets/Slider.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

namespace widgets {

Slider::Slider(int value, QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setFixedWidth(100);
    setValue(value);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    setFromPointer(event->pos().x());
    event->accept();
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    // A move with no button held changes nothing.
    if (event->buttons() != Qt::NoButton)
        setFromPointer(event->pos().x());
    event->accept();
}

void Slider::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void Slider::setFromPointer(int x)
{
    // On the 100-pixel-wide slider x equals the value; x -5 gives 0 and 130 gives 100.
    const int clamped = std::clamp(x, 0, 100);
    setValue(clamped);
    emit value(clamped);
}

} // namespace widgets
