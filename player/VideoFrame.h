#pragma once

#include <QFrame>

class QMouseEvent;

namespace player {

// A tile's video surface: the native window libVLC draws into. It reports the presses the
// tile acts on; drags pass through it to the tile.
class VideoFrame : public QFrame
{
    Q_OBJECT
public:
    explicit VideoFrame(QWidget* parent = nullptr);

signals:
    void rightClicked(QMouseEvent* event);
    void leftClicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

} // namespace player
