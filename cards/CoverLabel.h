#pragma once

#include "cards/LiverRecord.h"

#include <QImage>
#include <QLabel>
#include <QString>

class QMenu;

namespace cards {

class CircleImage;
class DownloadImage;
class OutlinedLabel;
class RecordThread;

// One room's card in the card strip: avatar, name, room number and a coloured state line,
// and the room's current picture while it is live. Dragged onto a tile it plays the room
// there; its menu puts the room into a tile, pins, records or deletes it. Lives on the GUI
// thread; owns its two image downloaders and its recorder.
class CoverLabel : public QLabel
{
    Q_OBJECT

public:
    explicit CoverLabel(const QString& roomID, bool topToken = false, QWidget* parent = nullptr);

    // Applies one record of the status poller.
    void updateLabel(const cards::LiverRecord& record);
    // Starts a recording waiting for the room to go live, or stops one whose room is no
    // longer live; the panel applies it before updateLabel, while liveState is the old one.
    void applyRecordingRules(const cards::LiverRecord& record);

    // The context menu's entries, each wired to what it does.
    void fillMenu(QMenu& menu);

    QString roomID;
    bool topToken = false;
    QString title = QStringLiteral("NA");
    int liveState = 0; // 1 live, 0 not live, -1 no such room
    int recordState = 0; // 0 none, 1 recording, 2 waiting for the room to go live
    QString savePath;
    bool firstUpdateToken = true;
    bool reminder = false; // the room's going live is told on the desktop

    CircleImage* profile;
    OutlinedLabel* titleLabel;
    OutlinedLabel* roomIDLabel;
    OutlinedLabel* stateLabel;
    DownloadImage* downloadFace;
    DownloadImage* downloadKeyFrame;
    RecordThread* recordThread;

    static QString pinnedStyleSheet();

signals:
    void addToWindow(int id, const QString& roomID);
    void deleteCover(const QString& roomID);
    void changeTopToken(const QString& roomID, bool topToken);
    void changeReminder(const QString& roomID, bool reminder);

public slots:
    void refreshStateLabel(const QString& time = QString());
    void recordError(const QString& roomID);
    void updateProfile(const QImage& image);
    void updateKeyFrame(const QImage& image);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void togglePin();
    void chooseRecording();
    void cancelRecording();
    void beginRecording();
    void deleteSelf();
    QString textColor() const;
    void setCardStyle(const QString& styleSheet);
};

} // namespace cards
