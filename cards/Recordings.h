#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace cards {

class RecordThread;

// The program's recorders, at most one per room: whoever asks for a room's recorder (its card,
// a card made again for the same room) gets the same one, so that a room is never recorded
// twice and a recording outlives the card it was started from. Shows the end report of every
// recording that stopped for good, once, whether or not a card of its room is still there.
// Lives on the GUI thread; owns the recorders.
class Recordings : public QObject
{
    Q_OBJECT

public:
    // dialogParent: the widget the end report's message box comes up over (may be none).
    explicit Recordings(QWidget* dialogParent = nullptr, QObject* parent = nullptr);
    ~Recordings() override;

    // The room's recorder, made at the first ask.
    RecordThread* recorder(const QString& roomID);
    // The room's recorder if it has one.
    RecordThread* find(const QString& roomID) const;

    // The room's card went away: a recording waiting for the room to go live is called off
    // (nothing would tell it any more that the room did), one that runs goes on; a recorder
    // left with nothing to do is let go.
    void cardDeleted(const QString& roomID);

signals:
    // A recording of roomID stopped for good (gave up, its file failed, its room went offline).
    void recordingEnded(const QString& roomID);

private:
    void showEnd(const QString& roomID);

    QPointer<QWidget> m_dialogParent;
    QHash<QString, RecordThread*> m_recorders;
};

} // namespace cards
