#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

class QTextBrowser;

namespace danmaku {

class Bar;
class SuperChatPins;
class TextOpation;
class ToolButton;

// The comment overlay of one tile: a frameless, see-through top-level window (the tile is
// its Qt parent and owner) with a drag bar, a danmaku pane with the room's super chats pinned
// over its top, and a translation pane. Where it
// goes and how big it is are the tile's decisions (OverlayController); it only reports
// drags and its close button.
//
// Comments are viewers' text and are always appended as plain text, never as markup. Each
// pane keeps at most the newest kMaxComments comments, dropping the oldest kTrimComments at
// once when it passes that, so a busy room over a long session costs neither unbounded
// memory nor ever slower appends.
//
// A busy room sends a hundred comments a second and a window may show nine rooms; laying
// out, scrolling and repainting a pane for each comment would take the whole event loop.
// So the first comment after a quiet spell is shown at once, and those that follow within
// kFlushInterval ms wait and go into their pane together, in one edit. While the overlay is
// hidden nothing is laid out: its comments wait (as many as a pane keeps) and go into their
// panes when it shows.
class TextBrowser : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxComments = 5000;
    // When a pane passes kMaxComments, this many of its oldest comments go at once.
    static constexpr int kTrimComments = 1000;
    // How long a comment may wait to be shown with the ones that follow it.
    static constexpr int kFlushInterval = 50; // ms

    explicit TextBrowser(QWidget* parent = nullptr);
    ~TextBrowser() override;

    // An ordinary comment: a paragraph followed by an empty line.
    void appendDanmaku(const QString& comment);
    // A live translation: one paragraph.
    void appendTranslation(const QString& comment);
    // Empties both panes, and drops the comments still waiting (a new room was dropped onto
    // the tile).
    void clearPanes();
    // Puts the waiting comments into their panes now, the hidden overlay's too.
    void flushPending();
    // The bar tells how many comments the filter kept off the overlay since the room came.
    void showFilterCounts(int blocked, int overCap);

    std::unique_ptr<TextOpation> optionWidget; // a window of its own, without a Qt parent
    Bar* bar;
    ToolButton* optionButton;
    ToolButton* closeButton;
    QTextBrowser* textBrowser; // danmaku pane
    QTextBrowser* transBrowser; // translation pane
    SuperChatPins* superChats; // over the top of the danmaku pane

public slots:
    void userClose();
    void moveWindow(const QPoint& displacement);

signals:
    void closeSignal();
    void moveSignal(const QPoint& target);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void queue(QTextBrowser* pane, QStringList& pending, QTimer& timer, const QString& comment);
    // Puts pending into pane, unless the overlay is hidden and evenHidden is false.
    void flush(QTextBrowser* pane, QStringList& pending, QTimer& timer, bool evenHidden);

    QStringList pendingDanmaku;
    QStringList pendingTranslations;
    QTimer danmakuTimer; // runs while the danmaku pane's batch is open
    QTimer translationTimer;
};

} // namespace danmaku
