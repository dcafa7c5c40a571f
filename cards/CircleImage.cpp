/*
 * Shows an image as a filled circle: set_image stores it and schedules a repaint, and paintEvent
 * fills the widget with the image as a brush.
 */
#include "cards/CircleImage.h"

#include <QPainter>

namespace cards {

CircleImage::CircleImage(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(60, 60);
}

void CircleImage::set_image(const QImage& image)
{
    m_image = image;
    m_hasImage = true;
    update();
}

void CircleImage::paintEvent(QPaintEvent*)
{
    if (!m_hasImage)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(m_image));
    // Corner radii of half the width and height turn the 60 × 60 rectangle into a circle.
    painter.drawRoundedRect(rect(), width() / 2.0, height() / 2.0);
}

} // namespace cards
