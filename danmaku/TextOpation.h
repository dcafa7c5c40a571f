#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;

namespace danmaku {

class Slider;

// The overlay's settings window: opacity, width and height shares, which panes are shown
// and the filter words. A top-level window of its own that stays on top. Closing it hides
// it (it is not deleted on close, the overlay shows it again); when it was the last window
// open, the program ends, as with any last window. The tile connects the controls' signals
// after setting their values.
class TextOpation : public QWidget
{
    Q_OBJECT

public:
    explicit TextOpation(int opacity = 20, int widthIndex = 1, int heightIndex = 7, int paneMode = 0,
        const QString& filterWords = QStringLiteral("【 [ {"));

    Slider* opacitySlider;
    QComboBox* horizontalCombobox;
    QComboBox* verticalCombobox;
    QComboBox* translateCombobox;
    QLineEdit* translateFitler;
};

} // namespace danmaku
