#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace widgets {

// The program's file dialogs and message boxes. Tests answer them ahead of
// time so that no modal window ever waits for a click.
class Prompts
{
public:
    static QString saveFileName(QWidget* parent, const QString& title, const QString& proposed, const QString& filter);
    static QString openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
    static void information(QWidget* parent, const QString& title, const QString& text);

    // The next file dialog returns fileName at once (an empty name is a cancel).
    static void setNextFileName(const QString& fileName);
    // While recording, message boxes are not shown but noted as "title: text".
    static void setRecording(bool recording);
    static QStringList takeShownMessages();
    // The file dialogs answered by setNextFileName, noted as "title: proposed (filter)".
    static QStringList takeFileQuestions();
};

} // namespace widgets
