/*
 * Builds the layout chooser. LayoutSettingPanel makes one LayoutWidget for each preset from
 * layoutList(), and each preview is a grid of numbered Label cells placed by that preset's
 * LayoutEntry values. A press on a preview emits its index. sendLayout turns the index back into
 * the preset, emits it through layoutConfig and hides the panel. The hover colour is set on the
 * preview behind the cells, whose own background covers it.
 */
#include "app/LayoutPanel.h"

#include "app/LayoutConfig.h"

#include <QGridLayout>
#include <QMouseEvent>

namespace app {

Label::Label(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setFont(QFont(QStringLiteral("微软雅黑"), 13, QFont::Bold));
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background-color:#4682B4"));
}

LayoutWidget::LayoutWidget(const std::vector<LayoutEntry>& layout, int number, QWidget* parent)
    : QLabel(parent)
    , number(number)
{
    auto* grid = new QGridLayout(this);
    // k + 1 numbers the cells from 1, so grid position 0 shows as cell 1 and entry k shows as k +
    // 1.
    for (size_t k = 0; k < layout.size(); ++k) {
        const LayoutEntry& entry = layout[k];
        grid->addWidget(
            new Label(QString::number(k + 1), this), entry.row, entry.column, entry.rowSpan, entry.columnSpan);
    }
}

void LayoutWidget::enterEvent(QEvent* event)
{
    setStyleSheet(QStringLiteral("background-color:#AFEEEE"));
    QLabel::enterEvent(event);
}

void LayoutWidget::leaveEvent(QEvent* event)
{
    // A fully transparent colour takes the hover background away again when the pointer leaves.
    setStyleSheet(QStringLiteral("background-color:#00000000"));
    QLabel::leaveEvent(event);
}

void LayoutWidget::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted and stops here; which button was pressed is not checked.
    event->accept();
    emit clicked(number);
}

LayoutSettingPanel::LayoutSettingPanel(QWidget* parent)
    : QWidget(parent)
{
    resize(1280, 720);
    setWindowTitle(QStringLiteral("选择布局方式"));
    auto* grid = new QGridLayout(this);
    grid->setSpacing(15);
    grid->setContentsMargins(15, 15, 15, 15);
    const auto& presets = layoutList();
    for (int i = 0; i < static_cast<int>(presets.size()); ++i) {
        auto* preview = new LayoutWidget(presets[i], i, this);
        preview->setObjectName(QStringLiteral("layout%1").arg(i));
        connect(preview, &LayoutWidget::clicked, this, &LayoutSettingPanel::sendLayout);
        // Preset i goes to row i / 4, column i % 4, so preset 5 sits at row 1, column 1.
        grid->addWidget(preview, i / 4, i % 4);
    }
}

void LayoutSettingPanel::sendLayout(int index)
{
    const auto& presets = layoutList();
    // An index outside the list emits nothing and leaves the panel shown.
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return;
    emit layoutConfig(presets[index]);
    hide();
}

} // namespace app
