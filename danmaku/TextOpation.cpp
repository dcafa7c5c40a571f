/*
 * Builds the overlay's settings window. The constructor makes every control a child of the window,
 * fills the first five from setting, lays them out in a two-column grid, and hides two warning
 * lines under the patterns field. The tile later calls showInvalidPatterns and
 * showExhaustedPatterns to fill those lines. The blocked words, blocked patterns and cap are not
 * read from setting here, so their edits start empty and the spin box starts at its minimum.
 */
#include "danmaku/TextOpation.h"

#include "danmaku/CommentFilter.h"
#include "widgets/Slider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace danmaku {

namespace {

// Ten items, "10%" to "100%" in steps of 10, so combobox index i means (i + 1) × 10 %; for
// example, widthIndex 1 selects "20%".
QStringList percentItems()
{
    QStringList items;
    for (int percent = 10; percent <= 100; percent += 10)
        items << QStringLiteral("%1%").arg(percent);
    return items;
}

} // namespace

// The window has no Qt parent and only the stay-on-top hint, so it opens as a separate top-level
// window.
TextOpation::TextOpation(const TextSetting& setting)
    : QWidget(nullptr, Qt::WindowStaysOnTopHint)
    , opacitySlider(new widgets::Slider(setting.opacity, this))
    , horizontalCombobox(new QComboBox(this))
    , verticalCombobox(new QComboBox(this))
    , translateCombobox(new QComboBox(this))
    , translateFitler(new QLineEdit(setting.filterWords, this))
    , blockedWordsEdit(new QLineEdit(this))
    , blockedPatternsEdit(new QLineEdit(this))
    , invalidPatternsLabel(new QLabel(this))
    , exhaustedPatternsLabel(new QLabel(this))
    , capSpin(new QSpinBox(this))
{
    resize(300, 300);
    setWindowTitle(QStringLiteral("弹幕窗设置"));
    opacitySlider->setObjectName(QStringLiteral("opacitySlider"));
    horizontalCombobox->setObjectName(QStringLiteral("horizontalCombobox"));
    verticalCombobox->setObjectName(QStringLiteral("verticalCombobox"));
    translateCombobox->setObjectName(QStringLiteral("translateCombobox"));
    translateFitler->setObjectName(QStringLiteral("translateFitler"));
    blockedWordsEdit->setObjectName(QStringLiteral("blockedWords"));
    blockedPatternsEdit->setObjectName(QStringLiteral("blockedPatterns"));
    invalidPatternsLabel->setObjectName(QStringLiteral("invalidPatterns"));
    exhaustedPatternsLabel->setObjectName(QStringLiteral("exhaustedPatterns"));
    capSpin->setObjectName(QStringLiteral("commentCap"));

    horizontalCombobox->addItems(percentItems());
    horizontalCombobox->setCurrentIndex(setting.widthIndex);
    verticalCombobox->addItems(percentItems());
    verticalCombobox->setCurrentIndex(setting.heightIndex);
    // The item order gives paneMode its meaning: 0 both panes, 1 danmaku only, 2 translation only.
    translateCombobox->addItems(
        {QStringLiteral("弹幕和同传"), QStringLiteral("只显示弹幕"), QStringLiteral("只显示同传")});
    translateCombobox->setCurrentIndex(setting.paneMode);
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

    blockedWordsEdit->setPlaceholderText(QStringLiteral("空格隔开"));
    blockedPatternsEdit->setPlaceholderText(QStringLiteral("正则表达式，空格隔开"));
    // The chained args fill %1 with the pattern count limit and %2 with the length limit, in that
    // order.
    blockedPatternsEdit->setToolTip(QStringLiteral("最多%1条，每条不超过%2个字符，不能以 (* 开头")
                                        .arg(CommentFilter::kMaxPatterns)
                                        .arg(CommentFilter::kMaxPatternLength));
    for (QLabel* label : {invalidPatternsLabel, exhaustedPatternsLabel}) {
        // Patterns are what the user typed: shown as plain text, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color:#CC3333"));
        label->hide();
    }
    // 0 is the range's minimum, so the spin box shows the special text instead of "0 条/秒"; the
    // suffix appears on every other value.
    capSpin->setRange(0, 1000);
    capSpin->setSpecialValueText(QStringLiteral("不限"));
    capSpin->setSuffix(QStringLiteral(" 条/秒"));
    // Each with a key of its own (Alt and the letter), as the fields a user fills in.
    const auto addRow = [this, layout](int row, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row, 1);
    };
    addRow(5, QStringLiteral("屏蔽词(&W)"), blockedWordsEdit);
    addRow(6, QStringLiteral("屏蔽正则(&R)"), blockedPatternsEdit);
    // The two warning lines span both columns and sit directly under the patterns row, so they
    // appear next to the patterns they name.
    layout->addWidget(invalidPatternsLabel, 7, 0, 1, 2);
    layout->addWidget(exhaustedPatternsLabel, 8, 0, 1, 2);
    addRow(9, QStringLiteral("每秒弹幕上限(&L)"), capSpin);
}

void TextOpation::showInvalidPatterns(const QStringList& patterns)
{
    // Names are joined by single blanks, the same separator the user types them with.
    invalidPatternsLabel->setText(QStringLiteral("无效的正则表达式（已忽略）：") + patterns.join(QLatin1Char(' ')));
    // The text is set even for an empty list; hiding the line is what makes an empty list show
    // nothing.
    invalidPatternsLabel->setVisible(!patterns.isEmpty());
}

void TextOpation::showExhaustedPatterns(const QStringList& patterns)
{
    exhaustedPatternsLabel->setText(
        QStringLiteral("匹配超出上限的正则（相应弹幕已屏蔽，请简化）：") + patterns.join(QLatin1Char(' ')));
    exhaustedPatternsLabel->setVisible(!patterns.isEmpty());
}

} // namespace danmaku
