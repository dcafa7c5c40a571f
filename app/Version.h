#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace app {

// The version window ("当前版本"): the program's version, author and thanks lines, a link
// to the source repository and a button that opens the release page. Made once, hidden,
// by the main window and shown again on demand; a window of its own.
class Version : public QWidget
{
    Q_OBJECT
public:
    static const QString kVersionText;

    explicit Version(QWidget* parent = nullptr);

    QLabel* versionLabel;
    QLabel* authorLabel;
    QLabel* thanksLabel;
    QLabel* linkLabel;
    QPushButton* checkButton;
};

} // namespace app
