#include "cards/Recordings.h"

#include "cards/RecordThread.h"
#include "widgets/Prompts.h"

namespace cards {

Recordings::Recordings(QWidget* dialogParent, QObject* parent)
    : QObject(parent)
    , m_dialogParent(dialogParent)
{ }

Recordings::~Recordings()
{
    // Each recorder waits for its run in its destructor; lowering all the flags first lets
    // the runs end side by side rather than one after the other.
    for (RecordThread* recorder : qAsConst(m_recorders))
        recorder->recordToken = false;
    qDeleteAll(m_recorders);
}

RecordThread* Recordings::recorder(const QString& roomID)
{
    RecordThread*& recorder = m_recorders[roomID];
    if (!recorder) {
        recorder = new RecordThread(roomID);
        connect(recorder, &RecordThread::downloadError, this, &Recordings::showEnd);
    }
    return recorder;
}

RecordThread* Recordings::find(const QString& roomID) const
{
    return m_recorders.value(roomID);
}

void Recordings::cardDeleted(const QString& roomID)
{
    RecordThread* recorder = find(roomID);
    if (!recorder)
        return;
    if (recorder->state() == RecordThread::State::Waiting)
        recorder->stopRecording();
    // A room that has gone for good keeps no recorder that has nothing left to do; the card
    // that goes holds it until it is deleted itself, later.
    if (recorder->state() == RecordThread::State::Idle && !recorder->isRunning())
        m_recorders.take(roomID)->deleteLater();
}

void Recordings::showEnd(const QString& roomID)
{
    emit recordingEnded(roomID);
    widgets::Prompts::information(
        m_dialogParent, QStringLiteral("录制中止"), QStringLiteral("%1 录制结束 请检查网络或主播是否掉线").arg(roomID));
}

} // namespace cards
