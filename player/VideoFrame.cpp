/*
 * Turns the native video surface into a source of tile gestures: right presses and double clicks
 * go out at once as signals, while a left press is held until the pointer has travelled the
 * platform's drag distance. The press point and the held flag are its only state.
 */
#include "player/VideoFrame.h"

#include <QApplication>
#include <QMouseEvent>

namespace player {

VideoFrame::VideoFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("videoFrame"));
    setAcceptDrops(true);
    // libVLC paints this window from its own threads; Qt must not paint over the picture.
    setAttribute(Qt::WA_NativeWindow);
    // Keeps this widget's native window from giving its parents native windows of their own.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

void VideoFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        emit rightClicked(event);
    if (event->button() == Qt::LeftButton) {
        pressedAt = event->pos();
        leftHeld = true;
    }
}

void VideoFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (!leftHeld || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->pos() - pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    leftHeld = false;
    emit dragStarted();
}

void VideoFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        leftHeld = false;
}

void VideoFrame::mouseDoubleClickEvent(QMouseEvent*)
{
    // Cleared so that the press starting a double click cannot still turn into a drag.
    leftHeld = false;
    emit doubleClicked();
}

} // namespace player
