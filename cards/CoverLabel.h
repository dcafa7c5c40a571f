#pragma once

#include "cards/LiverRecord.h"
#include "cards/RecordThread.h"

#include <QImage>
#include <QLabel>
#include <QString>

class QMenu;

namespace cards {

class CircleImage;
class DownloadImage;
class OutlinedLabel;
class Recordings;

// CoverLabel — a room card.
// One room's card in the card strip: avatar, name, room number and a coloured state line,
// and the room's current picture while it is live. Dragged onto a tile it plays the room
// there; its menu puts the room into a tile, pins, records or deletes it. Its recording is the
// room's recorder, which it takes from the program's Recordings: the card shows the recorder's
// state and commands it, and the recorder outlives the card. Lives on the GUI thread; owns its
// two image downloaders (and, made without Recordings, recordings of its own).
class CoverLabel : public QLabel
{
    Q_OBJECT

public:
    enum class LiveState { NoSuchRoom = -1, NotLive = 0, Live = 1 };

    explicit CoverLabel(
        const QString& roomID, bool topToken = false, QWidget* parent = nullptr, Recordings* recordings = nullptr);

    // Applies one record of the status poller.
    void updateLabel(const cards::LiverRecord& record);
    // Starts a recording waiting for the room to go live, or ends one whose room is no
    // longer live; the panel applies it before updateLabel, while liveState is the old one.
    void applyRecordingRules(const cards::LiverRecord& record);

    // The context menu's entries, each wired to what it does.
    void fillMenu(QMenu& menu);

    QString roomID;
    bool topToken = false;
    QString title = QStringLiteral("NA");
    LiveState liveState = LiveState::NotLive;
    RecordThread::State recordState() const { return m_recorder->state(); }
    RecordThread* recorder() const { return m_recorder; }
    QString savePath; // the file last chosen on this card
    bool firstUpdateToken = true;
    bool reminder = false; // the room's going live is told on the desktop

    CircleImage* profile;
    OutlinedLabel* titleLabel;
    OutlinedLabel* roomIDLabel;
    OutlinedLabel* stateLabel;
    DownloadImage* downloadFace;
    DownloadImage* downloadKeyFrame;

    static QString pinnedStyleSheet();

signals:
    void addToWindow(int id, const QString& roomID);
    void deleteCover(const QString& roomID);
    void changeTopToken(const QString& roomID, bool topToken);
    void changeReminder(const QString& roomID, bool reminder);

public slots:
    void refreshStateLabel(const QString& time = QString());
    void updateProfile(const QImage& image);
    void updateKeyFrame(const QImage& image);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void togglePin();
    void chooseRecording();
    void cancelRecording();
    void deleteSelf();
    void recorderStateChanged(RecordThread::State state);
    QString textColor() const;
    void setCardStyle(const QString& styleSheet);

    RecordThread* m_recorder;
};

} // namespace cards
