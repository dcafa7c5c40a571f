#include "app/ControlBar.h"

#include "app/ScrollArea.h"
#include "widgets/PushButton.h"
#include "widgets/Slider.h"

#include <QLabel>
#include <QStyle>

namespace app {

ControlBar::ControlBar(int globalVolume, QWidget* parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("controlBar"));
    // A right click on the bar or on a card in its strip goes no further than the bar: the
    // cards open their menu on the press, and the request for a context menu that follows
    // would otherwise reach the main window, which offers a second menu there, one that
    // hides this bar.
    setContextMenuPolicy(Qt::PreventContextMenu);
    const QStyle* look = style();

    play = new widgets::PushButton(look->standardIcon(QStyle::SP_MediaPause), QString(), this);
    play->setObjectName(QStringLiteral("play"));
    addWidget(play);

    reload = new widgets::PushButton(look->standardIcon(QStyle::SP_BrowserReload), QString(), this);
    reload->setObjectName(QStringLiteral("reload"));
    addWidget(reload);

    volumeButton = new widgets::PushButton(look->standardIcon(QStyle::SP_MediaVolume), QString(), this);
    volumeButton->setObjectName(QStringLiteral("volumeButton"));
    addWidget(volumeButton);

    slider = new widgets::Slider(globalVolume, this);
    slider->setObjectName(QStringLiteral("slider"));
    addWidget(slider);

    stop = new widgets::PushButton(look->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    stop->setObjectName(QStringLiteral("stop"));
    addWidget(stop);

    addButton = new QPushButton(QStringLiteral("+"), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setFixedSize(160, 104);
    addButton->setStyleSheet(QStringLiteral("border:3px dotted #EEEEEE"));
    addButton->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
    addWidget(addButton);

    spacer = new QLabel(this);
    spacer->setObjectName(QStringLiteral("spacer"));
    addWidget(spacer);

    scrollArea = new ScrollArea(this);
    addWidget(scrollArea);

    connect(play, &QPushButton::clicked, this, &ControlBar::playClicked);
    connect(reload, &QPushButton::clicked, this, &ControlBar::reloadClicked);
    connect(volumeButton, &QPushButton::clicked, this, &ControlBar::muteClicked);
    connect(slider, &widgets::Slider::value, this, &ControlBar::volumeChosen);
    connect(stop, &QPushButton::clicked, this, &ControlBar::stopClicked);
    connect(addButton, &QPushButton::clicked, this, &ControlBar::addRoomsClicked);
}

void ControlBar::showPlaying(bool playing)
{
    play->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void ControlBar::showMuted(bool muted)
{
    volumeButton->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void ControlBar::showCards(QWidget* cards)
{
    scrollArea->setWidget(cards);
}

void ControlBar::showVolume(int volume)
{
    slider->setValue(volume);
}

} // namespace app
