/*
 * Builds and drives one room card. The constructor lays out the avatar, three outlined labels and
 * two image downloaders, and connects them and the room's recorder to the card's slots. The panel
 * hands each poll record to applyRecordingRules and then to updateLabel, which set liveState,
 * start downloads and call refreshStateLabel. refreshStateLabel decides the state line's colour
 * and text from liveState and the recorder's state. mousePressEvent starts a drag or opens the
 * menu, whose entries pin, record, toggle the reminder or delete the card and tell the panel
 * through signals keyed by roomID.
 */
#include "cards/CoverLabel.h"

#include "cards/CircleImage.h"
#include "cards/DownloadImage.h"
#include "cards/OutlinedLabel.h"
#include "cards/RecordThread.h"
#include "cards/Recordings.h"
#include "service/FileNames.h"
#include "widgets/Prompts.h"

#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

namespace cards {

namespace {

const char* const kPinnedColor = "#FFC125";
const char* const kPlainColor = "#FFFFFF";
const char* const kPlainStyle = "background-color:#708090";

} // namespace

QString CoverLabel::pinnedStyleSheet()
{
    return QStringLiteral("#cover{border-width:3px;border-style:solid;border-color:#dfa616;background-color:#708090}");
}

CoverLabel::CoverLabel(const QString& roomID, bool topToken, QWidget* parent, Recordings* recordings)
    : QLabel(parent)
    , roomID(roomID)
    , topToken(topToken)
    , m_recorder((recordings ? recordings : new Recordings(this, this))->recorder(roomID))
{
    setAcceptDrops(true);
    // 160 × 90 is also the size the key-frame downloader scales to, so the picture fills the card.
    setFixedSize(160, 90);
    setObjectName(QStringLiteral("cover"));
    setFrameShape(QFrame::Box);

    auto* layout = new QGridLayout(this);
    profile = new CircleImage(this);
    // The avatar spans rows 0 to 2 of columns 4 and 5, beside the three text rows, which each span
    // all six columns.
    layout->addWidget(profile, 0, 4, 3, 2);

    // The pin choice sets both the card's style and, through textColor, the colour of the name and
    // room labels below.
    setStyleSheet(topToken ? pinnedStyleSheet() : QString::fromLatin1(kPlainStyle));
    const QColor color(textColor());
    titleLabel = new OutlinedLabel(QStringLiteral("NA"), color, QColor("#222222"), 11, this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    layout->addWidget(titleLabel, 0, 0, 1, 6);
    roomIDLabel = new OutlinedLabel(roomID, color, QColor("#222222"), 11, this);
    roomIDLabel->setObjectName(QStringLiteral("roomIDLabel"));
    layout->addWidget(roomIDLabel, 1, 0, 1, 6);
    // The state line starts white with a placeholder text until the first refreshStateLabel sets
    // its colour.
    stateLabel = new OutlinedLabel(QStringLiteral("检测中"), QColor("#FFFFFF"), QColor("#222222"), 13, this);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    layout->addWidget(stateLabel, 2, 0, 1, 6);

    downloadFace = new DownloadImage(60, 60, this);
    connect(downloadFace, &DownloadImage::img, this, &CoverLabel::updateProfile);
    downloadKeyFrame = new DownloadImage(160, 90, this);
    connect(downloadKeyFrame, &DownloadImage::img, this, &CoverLabel::updateKeyFrame);
    // Each watchdog tick from the recorder redraws the state line.
    connect(m_recorder, &RecordThread::downloadTimer, this, &CoverLabel::refreshStateLabel);
    connect(m_recorder, &RecordThread::stateChanged, this, &CoverLabel::recorderStateChanged);
}

void CoverLabel::recorderStateChanged(RecordThread::State state)
{
    // A recording that begins keeps the line's text until the watchdog's first tick that
    // sees data; the poll that began it gives the line its colour.
    if (state != RecordThread::State::Recording)
        refreshStateLabel();
}

void CoverLabel::setCardStyle(const QString& styleSheet)
{
    // Setting a style sheet polishes the card and its labels again, the dearest thing a poll
    // does to a card; most polls leave it as it was.
    if (this->styleSheet() != styleSheet)
        setStyleSheet(styleSheet);
}

QString CoverLabel::textColor() const
{
    return QString::fromLatin1(topToken ? kPinnedColor : kPlainColor);
}

void CoverLabel::updateLabel(const LiverRecord& record)
{
    // A room the service does not list gets the dark red card and the error texts;
    // refreshStateLabel is not called, so the state line keeps the text set here.
    if (!record.listed) {
        liveState = LiveState::NoSuchRoom;
        titleLabel->setText(QStringLiteral("错误的房号"));
        stateLabel->setText(QStringLiteral("无该房间"));
        setCardStyle(QStringLiteral("background-color:#8B3A3A"));
        return;
    }
    // Room number, name and avatar come from the first listed record only; later records change
    // only the live state, key frame and state line.
    if (firstUpdateToken) {
        firstUpdateToken = false;
        downloadFace->setUrl(record.face);
        downloadFace->startDownload();
        roomIDLabel->setText(record.roomId);
        titleLabel->setText(record.uname);
        title = record.uname;
    }
    // Only liveStatus 1 counts as live. Each live poll asks for the key frame again; while a
    // download still runs, setUrl and startDownload are both ignored.
    if (record.liveStatus == 1) {
        liveState = LiveState::Live;
        downloadKeyFrame->setUrl(record.keyframe);
        downloadKeyFrame->startDownload();
    } else {
        liveState = LiveState::NotLive;
        // The key frame of the last live period is removed; the check skips clear when no picture
        // is set.
        if (!pixmap(Qt::ReturnByValue).isNull())
            clear();
        // The card returns to its pinned or plain style, which also replaces the red style of a
        // room that was unlisted before.
        setCardStyle(topToken ? pinnedStyleSheet() : QString::fromLatin1(kPlainStyle));
    }
    refreshStateLabel();
}

// Only two changes are acted on. With the recorder Waiting, the card NotLive from the last poll
// and this record live, recording starts; with the recorder Recording and this record not live, it
// ends. Because liveState still holds the previous poll's value, a waiting recorder starts on the
// poll where the room turns live.
void CoverLabel::applyRecordingRules(const LiverRecord& record)
{
    if (!record.listed)
        return;
    const RecordThread::State state = m_recorder->state();
    if (state == RecordThread::State::Waiting && liveState == LiveState::NotLive && record.liveStatus == 1) {
        // The state line takes the recording colour now and its text with the watchdog's
        // first tick that sees data.
        m_recorder->startRecording();
    } else if (state == RecordThread::State::Recording && record.liveStatus != 1) {
        // Over for good: the recorder reports the end once it has stopped.
        m_recorder->endRecording();
    }
}

// Four cases: live and recording, live only, not live with a waiting recorder, and everything
// else, which includes any non-live card whose recorder is idle or recording.
void CoverLabel::refreshStateLabel(const QString& time)
{
    QString color;
    QString text;
    const RecordThread::State recording = recordState();
    if (liveState == LiveState::Live) {
        if (recording == RecordThread::State::Recording) {
            color = QStringLiteral("#87CEFA");
            // A time passed in by the watchdog wins over the recorder's own; when neither has one
            // yet, the line keeps its current text, so a recording that has just begun shows the
            // old text in the recording colour.
            const QString shown = time.isEmpty() ? m_recorder->timeShown() : time;
            text = shown.isEmpty() ? stateLabel->text() : QStringLiteral("· 录制中 %1").arg(shown);
        } else {
            color = QStringLiteral("#7FFFD4");
            text = QStringLiteral("· 直播中");
        }
    } else if (recording == RecordThread::State::Waiting) {
        color = QStringLiteral("#FFA500");
        text = QStringLiteral("· 等待开播");
    } else {
        color = QStringLiteral("#FF6A6A");
        text = QStringLiteral("· 未开播");
    }
    // Comparing first skips the brush change and repaint on the many polls that leave the colour
    // as it was.
    if (stateLabel->brush() != QBrush(QColor(color))) {
        stateLabel->setBrush(QColor(color));
        stateLabel->update();
    }
    stateLabel->setText(text);
}

void CoverLabel::updateProfile(const QImage& image)
{
    profile->set_image(image);
}

void CoverLabel::updateKeyFrame(const QImage& image)
{
    setPixmap(QPixmap::fromImage(image));
}

void CoverLabel::dragEnterEvent(QDragEnterEvent* event)
{
    // Every proposed drag is accepted, whatever its data.
    event->acceptProposedAction();
}

void CoverLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The drag carries the room as text "roomID:" followed by the number; the QDrag takes
        // ownership of the mime data, and exec blocks until the drag ends.
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("roomID:%1").arg(roomID));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec();
    } else if (event->button() == Qt::RightButton) {
        // The menu lives on the stack; exec blocks until an entry is chosen or the menu closes, so
        // the entries' handlers run while it still exists.
        QMenu menu(this);
        fillMenu(menu);
        menu.exec(event->globalPos());
    }
}

void CoverLabel::fillMenu(QMenu& menu)
{
    QMenu* windows = menu.addMenu(QStringLiteral("添加至窗口 ►"));
    // Entries 1 to 9 emit tile indexes 0 to 8: the third entry, for example, emits addToWindow(2,
    // roomID).
    for (int k = 1; k <= 9; ++k) {
        QAction* entry = windows->addAction(QStringLiteral("窗口%1").arg(k));
        connect(entry, &QAction::triggered, this, [this, k] { emit addToWindow(k - 1, roomID); });
    }
    QAction* pin = menu.addAction(topToken ? QStringLiteral("取消置顶") : QStringLiteral("添加置顶"));
    connect(pin, &QAction::triggered, this, &CoverLabel::togglePin);
    // At most one recording entry: cancel while the recorder is anything but Idle, otherwise
    // record now for a live room or record on going live for an offline one; an unlisted room gets
    // none.
    if (recordState() != RecordThread::State::Idle) {
        connect(menu.addAction(QStringLiteral("取消录制")), &QAction::triggered, this, &CoverLabel::cancelRecording);
    } else if (liveState == LiveState::Live) {
        connect(
            menu.addAction(QStringLiteral("录制(最高画质)")), &QAction::triggered, this, &CoverLabel::chooseRecording);
    } else if (liveState == LiveState::NotLive) {
        connect(
            menu.addAction(QStringLiteral("开播自动录制")), &QAction::triggered, this, &CoverLabel::chooseRecording);
    }
    QAction* remind = menu.addAction(reminder ? QStringLiteral("取消开播提醒") : QStringLiteral("开播提醒"));
    // The reminder flips on the card and the new value is emitted with the room.
    connect(remind, &QAction::triggered, this, [this] {
        reminder = !reminder;
        emit changeReminder(roomID, reminder);
    });
    connect(menu.addAction(QStringLiteral("删除")), &QAction::triggered, this, &CoverLabel::deleteSelf);
}

void CoverLabel::togglePin()
{
    // Text colours and style change first, then topToken flips, and changeTopToken carries the new
    // value.
    if (!topToken) {
        titleLabel->setBrush(QColor(kPinnedColor));
        roomIDLabel->setBrush(QColor(kPinnedColor));
        setStyleSheet(pinnedStyleSheet());
    } else {
        titleLabel->setBrush(QColor(kPlainColor));
        roomIDLabel->setBrush(QColor(kPlainColor));
        setStyleSheet(QStringLiteral("border-width:0px"));
    }
    titleLabel->update();
    roomIDLabel->update();
    topToken = !topToken;
    emit changeTopToken(roomID, topToken);
}

void CoverLabel::chooseRecording()
{
    // The proposed name is the streamer's name and the current time joined by an underscore,
    // passed through safeFileName.
    const QString proposed = service::safeFileName(QStringLiteral("%1_%2").arg(
        title, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"))));
    savePath = widgets::Prompts::saveFileName(this, QStringLiteral("选择保存路径"), proposed, QStringLiteral("*.flv"));
    // An empty path leaves the recorder untouched.
    if (savePath.isEmpty())
        return;
    m_recorder->setSavePath(savePath);
    // A live room records at once and shows 0min straight away; an offline one leaves the recorder
    // waiting until applyRecordingRules starts it on the poll that finds the room live. An
    // unlisted room only gets the save path.
    if (liveState == LiveState::Live) {
        m_recorder->startRecording();
        refreshStateLabel(QStringLiteral("0min"));
    } else if (liveState == LiveState::NotLive) {
        m_recorder->waitForLive();
    }
}

void CoverLabel::cancelRecording()
{
    m_recorder->stopRecording();
    refreshStateLabel();
}

void CoverLabel::deleteSelf()
{
    // The panel takes the card away; until it does, it is out of sight. The room's recorder
    // is not the card's: a recording that runs goes on.
    emit deleteCover(roomID);
    hide();
}

} // namespace cards
