#pragma once

#include <QFrame>
#include <QPoint>

class QMouseEvent;

namespace player {

// A tile's video surface: the native window libVLC draws into. It reports the presses the
// tile acts on. A drag begins once the held left button has moved the usual distance, not on
// the press: a drag started by the press would swallow the second click of a double click.
class VideoFrame : public QFrame
{
    Q_OBJECT
public:
    explicit VideoFrame(QWidget* parent = nullptr);

signals:
    void rightClicked(QMouseEvent* event);
    void dragStarted();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPoint pressedAt;
    bool leftHeld = false;
};

} // namespace player
