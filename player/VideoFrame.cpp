#include "player/VideoFrame.h"

#include <QMouseEvent>

namespace player {

VideoFrame::VideoFrame(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("videoFrame"));
    setAcceptDrops(true);
    // libVLC paints this window from its own threads; Qt must not paint over the picture.
    setAttribute(Qt::WA_NativeWindow);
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
    else if (event->button() == Qt::LeftButton)
        emit leftClicked();
}

void VideoFrame::mouseDoubleClickEvent(QMouseEvent*)
{
    emit doubleClicked();
}

} // namespace player
