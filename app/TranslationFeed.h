#pragma once

#include "app/TranslationFeedSetting.h"
#include "danmaku/TranslationLog.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QLayout;
class QPlainTextEdit;
class QPushButton;

namespace app {

// The window "同传汇总": the live translations of every room in one list, as the tiles'
// overlays route them into their translation panes, one line each with the time, the
// tile's number, the streamer's name and the comment. A parentless top-level window owned
// by the main window, made hidden with it and closed with it; lives on the GUI thread.
//
// Comments are text from strangers and are only ever shown and saved as plain text.
//
// Nine busy rooms send many lines a second; laying out and repainting the list for each
// would take the event loop. The first line after a quiet spell is shown at once, those
// that follow within kFlushInterval ms go into the list together, in one edit.
class TranslationFeed : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFlushInterval = 200; // ms

    // One source of lines, a tile that shows a room: it gets a check box.
    struct Room
    {
        int tileId; // 0-8 grid tiles, 9-17 floating windows
        QString roomId;
        QString name;
    };

    // A box's text ("窗口N name") is cut short to this width, so that eighteen of them wrap
    // into rows of a window that fits any screen, whatever the names.
    static constexpr int kBoxTextWidth = 200; // pixels

    // setting: the owner's copy of the entry, edited in place; settingChanged tells when
    // it is worth storing.
    explicit TranslationFeed(TranslationFeedSetting& setting, QWidget* parent = nullptr);

    // Applies the whole entry (position, size, hidden rooms), as at construction; used again
    // when the entry was replaced (a settings preset import).
    void applySetting();

    // The check boxes, one per source, in the order given (by tile id). Boxes of one room
    // go on and off together.
    void setRooms(const QVector<Room>& rooms);

    const danmaku::TranslationLog& log() const { return m_log; }
    // The lines the list shows now, oldest first (tests and the benchmark look).
    QStringList shownLines() const;
    // Puts the waiting lines into the list now.
    void flushPending();

public slots:
    // A comment a tile's overlay put into its translation pane.
    void addTranslation(int tileId, const QString& roomId, const QString& name, const QString& comment);
    // "清空"
    void clearLines();
    // "保存": the lines shown, UTF-8, one a line, written whole or not at all.
    void saveLines();

signals:
    // The entry changed in a way worth a save (rooms hidden or shown, the window closed).
    void settingChanged();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void roomToggled(const QString& roomId, bool shown);
    void rebuildList();
    void appendToList(const QStringList& lines);
    void dropFromList(int count);
    void flush();
    void rememberGeometry();

    TranslationFeedSetting& m_setting;
    danmaku::TranslationLog m_log;
    QElapsedTimer m_clock;
    QWidget* m_roomArea; // the boxes, in rows as wide as the window leaves them
    QLayout* m_roomRows;
    QVector<QCheckBox*> m_roomBoxes;
    QPushButton* m_clearButton;
    QPushButton* m_saveButton;
    QPlainTextEdit* m_list;
    int m_listLines = 0; // lines in m_list
    QStringList m_pending; // shown lines waiting for the next flush
    QTimer m_flushTimer; // runs while a batch is open
    bool m_applying = false;
};

} // namespace app
