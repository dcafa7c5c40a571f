#pragma once

#include <QSlider>

namespace widgets {

// The 100-pixel horizontal volume slider of the tiles and the control bar, also used for
// the overlay's opacity. A press or a drag sets it straight to the pointer's x position;
// the wheel does nothing, so scrolling over a tile never changes its volume by accident.
//
// The signal `value` carries the clamped pointer position (0..100), not the stored value:
// the range stays at the toolkit's default 0..99, so 100 shows as 99. Because the signal
// hides QAbstractSlider::value(), read the stored value with sliderPosition() or
// QSlider::value().
class Slider : public QSlider
{
    Q_OBJECT

public:
    explicit Slider(int value = 100, QWidget* parent = nullptr);

signals:
    void value(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void setFromPointer(int x);
};

} // namespace widgets
