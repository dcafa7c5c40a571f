#include "danmaku/TextOpation.h"

#include "danmaku/Slider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace danmaku {

namespace {

QStringList percentItems()
{
    QStringList items;
    for (int percent = 10; percent <= 100; percent += 10)
        items << QStringLiteral("%1%").arg(percent);
    return items;
}

} // namespace

TextOpation::TextOpation(int opacity, int widthIndex, int heightIndex, int paneMode, const QString& filterWords)
    : QWidget(nullptr, Qt::WindowStaysOnTopHint)
    , opacitySlider(new Slider(opacity, this))
    , horizontalCombobox(new QComboBox(this))
    , verticalCombobox(new QComboBox(this))
    , translateCombobox(new QComboBox(this))
    , translateFitler(new QLineEdit(filterWords, this))
{
    resize(300, 300);
    setWindowTitle(QStringLiteral("弹幕窗设置"));
    opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
    horizontalCombobox->setObjectName(QStringLiteral("horizontalCombobox"));
    verticalCombobox->setObjectName(QStringLiteral("verticalCombobox"));
    translateCombobox->setObjectName(QStringLiteral("translateCombobox"));
    translateFitler->setObjectName(QStringLiteral("translateFitler"));

    horizontalCombobox->addItems(percentItems());
    horizontalCombobox->setCurrentIndex(widthIndex);
    verticalCombobox->addItems(percentItems());
    verticalCombobox->setCurrentIndex(heightIndex);
    translateCombobox->addItems(
        {QStringLiteral("弹幕和同传"), QStringLiteral("只显示弹幕"), QStringLiteral("只显示同传")});
    translateCombobox->setCurrentIndex(paneMode);
    translateFitler->setFixedWidth(100);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("窗体透明度"), this), 0, 0);
    layout->addWidget(opacitySlider, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("窗体横向占比"), this), 1, 0);
    layout->addWidget(horizontalCombobox, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("窗体纵向占比"), this), 2, 0);
    layout->addWidget(verticalCombobox, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("弹幕窗类型"), this), 3, 0);
    layout->addWidget(translateCombobox, 3, 1);
    layout->addWidget(new QLabel(QStringLiteral("同传过滤字符 (空格隔开)"), this), 4, 0);
    layout->addWidget(translateFitler, 4, 1);
}

} // namespace danmaku
