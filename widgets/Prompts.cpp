/*
 * Sends every dialog through file-scope test hooks before the real Qt dialogs. A queued file name
 * answers exactly one open or save dialog and notes its question, and recording mode collects
 * message texts instead of showing boxes. The take functions hand over the collected lists and
 * empty them.
 */
#include "widgets/Prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <optional>

namespace widgets {

namespace {

std::optional<QString> nextFileName;
bool recording = false;
QStringList shownMessages;
QStringList fileQuestions;

std::optional<QString> answerFromTest(const QString& title, const QString& proposed, const QString& filter)
{
    // With nothing queued the real dialog opens and nothing is noted.
    if (!nextFileName)
        return std::nullopt;
    fileQuestions << QStringLiteral("%1: %2 (%3)").arg(title, proposed, filter);
    // Taking the name clears it, so one setNextFileName answers one dialog; an empty name still
    // counts as an answer and comes back as a cancel.
    return std::exchange(nextFileName, std::nullopt);
}

} // namespace

QString Prompts::saveFileName(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)
{
    if (const auto answer = answerFromTest(title, proposed, filter))
        return *answer;
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

QString Prompts::openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    if (const auto answer = answerFromTest(title, folder, filter))
        return *answer;
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

void Prompts::information(QWidget* parent, const QString& title, const QString& text)
{
    if (recording) {
        shownMessages << title + QStringLiteral(": ") + text;
        return;
    }
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void Prompts::setNextFileName(const QString& fileName)
{
    nextFileName = fileName;
}

void Prompts::setRecording(bool on)
{
    recording = on;
    // Switching recording on or off drops any messages noted so far, but not the noted file
    // questions.
    shownMessages.clear();
}

QStringList Prompts::takeShownMessages()
{
    return std::exchange(shownMessages, {});
}

QStringList Prompts::takeFileQuestions()
{
    return std::exchange(fileQuestions, {});
}

} // namespace widgets
