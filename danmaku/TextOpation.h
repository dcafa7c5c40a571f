#pragma once

#include "danmaku/TextSetting.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace widgets {
class Slider;
}

namespace danmaku {

// The overlay's settings window: opacity, width and height shares, which panes are shown
// and the filter words; and the comment filter: blocked words, blocked patterns (a pattern
// that does not compile, and one that ran out of its budget on a comment, is named under
// them) and a cap of comments shown per second. A top-level window of its own that
// stays on top. Closing it hides it (it is not deleted on close, the overlay shows it again); when it was the last
// window open, the program ends, as with any last window. The tile connects the controls' signals after setting their
// values.
class TextOpation : public QWidget
{
    Q_OBJECT

public:
    // The controls show setting until the overlay gives them its own.
    explicit TextOpation(const TextSetting& setting = TextSetting());

    widgets::Slider* opacitySlider;
    QComboBox* horizontalCombobox;
    QComboBox* verticalCombobox;
    QComboBox* translateCombobox;
    QLineEdit* translateFitler;
    QLineEdit* blockedWordsEdit;
    QLineEdit* blockedPatternsEdit;
    QLabel* invalidPatternsLabel; // hidden while every pattern compiles
    QLabel* exhaustedPatternsLabel; // hidden while no pattern ran out of its budget
    QSpinBox* capSpin; // 0 shows as "不限"

    // Names the patterns that do not compile (none: the line hides).
    void showInvalidPatterns(const QStringList& patterns);
    // Names the patterns that ran out of their budget on a comment (none: the line hides).
    void showExhaustedPatterns(const QStringList& patterns);
};

} // namespace danmaku
