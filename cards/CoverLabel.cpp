#include "cards/CoverLabel.h"

#include "cards/CircleImage.h"
#include "cards/DownloadImage.h"
#include "cards/OutlinedLabel.h"
#include "cards/RecordThread.h"
#include "widgets/Prompts.h"
#include "service/FileNames.h"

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

CoverLabel::CoverLabel(const QString& roomID, bool topToken, QWidget* parent)
    : QLabel(parent)
    , roomID(roomID)
    , topToken(topToken)
{
    setAcceptDrops(true);
    setFixedSize(160, 90);
    setObjectName(QStringLiteral("cover"));
    setFrameShape(QFrame::Box);

    auto* layout = new QGridLayout(this);
    profile = new CircleImage(this);
    layout->addWidget(profile, 0, 4, 3, 2);

    setStyleSheet(topToken ? pinnedStyleSheet() : QString::fromLatin1(kPlainStyle));
    const QColor color(textColor());
    titleLabel = new OutlinedLabel(QStringLiteral("NA"), color, QColor("#222222"), 11, this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    layout->addWidget(titleLabel, 0, 0, 1, 6);
    roomIDLabel = new OutlinedLabel(roomID, color, QColor("#222222"), 11, this);
    roomIDLabel->setObjectName(QStringLiteral("roomIDLabel"));
    layout->addWidget(roomIDLabel, 1, 0, 1, 6);
    stateLabel = new OutlinedLabel(QStringLiteral("检测中"), QColor("#FFFFFF"), QColor("#222222"), 13, this);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    layout->addWidget(stateLabel, 2, 0, 1, 6);
    liveState = 0;

    downloadFace = new DownloadImage(60, 60, this);
    connect(downloadFace, &DownloadImage::img, this, &CoverLabel::updateProfile);
    downloadKeyFrame = new DownloadImage(160, 90, this);
    connect(downloadKeyFrame, &DownloadImage::img, this, &CoverLabel::updateKeyFrame);
    recordThread = new RecordThread(roomID, this);
    connect(recordThread, &RecordThread::downloadTimer, this, &CoverLabel::refreshStateLabel);
    connect(recordThread, &RecordThread::downloadError, this, &CoverLabel::recordError);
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
    if (!record.listed) {
        liveState = -1;
        titleLabel->setText(QStringLiteral("错误的房号"));
        stateLabel->setText(QStringLiteral("无该房间"));
        setCardStyle(QStringLiteral("background-color:#8B3A3A"));
        return;
    }
    if (firstUpdateToken) {
        firstUpdateToken = false;
        downloadFace->setUrl(record.face);
        downloadFace->startDownload();
        roomIDLabel->setText(record.roomId);
        titleLabel->setText(record.uname);
        title = record.uname;
    }
    if (record.liveStatus == 1) {
        liveState = 1;
        downloadKeyFrame->setUrl(record.keyframe);
        downloadKeyFrame->startDownload();
    } else {
        liveState = 0;
        if (!pixmap(Qt::ReturnByValue).isNull())
            clear();
        setCardStyle(topToken ? pinnedStyleSheet() : QString::fromLatin1(kPlainStyle));
    }
    refreshStateLabel();
}

void CoverLabel::applyRecordingRules(const LiverRecord& record)
{
    if (!record.listed)
        return;
    if (recordState == 2 && liveState == 0 && record.liveStatus == 1) {
        // The state line takes the recording colour now and its text with the watchdog's
        // first tick that sees data.
        beginRecording();
    } else if (recordState == 1 && record.liveStatus != 1) {
        // Over for good: the recorder reports the end once it has stopped.
        recordState = 0;
        recordThread->stopWatchdog();
        recordThread->endRecording();
    }
}

void CoverLabel::refreshStateLabel(const QString& time)
{
    QString color;
    QString text;
    if (liveState == 1) {
        if (recordState == 1) {
            color = QStringLiteral("#87CEFA");
            text = time.isEmpty() ? stateLabel->text() : QStringLiteral("· 录制中 %1").arg(time);
        } else {
            color = QStringLiteral("#7FFFD4");
            text = QStringLiteral("· 直播中");
        }
    } else if (recordState == 2) {
        color = QStringLiteral("#FFA500");
        text = QStringLiteral("· 等待开播");
    } else {
        color = QStringLiteral("#FF6A6A");
        text = QStringLiteral("· 未开播");
    }
    if (stateLabel->brush() != QBrush(QColor(color))) {
        stateLabel->setBrush(QColor(color));
        stateLabel->update();
    }
    stateLabel->setText(text);
}

void CoverLabel::recordError(const QString& roomID)
{
    // The recorder gave up, or its file could not be written: the recording is over, and the
    // card offers a new one.
    if (recordState == 1 && !recordThread->recordToken) {
        recordState = 0;
        recordThread->stopWatchdog();
        refreshStateLabel();
    }
    widgets::Prompts::information(
        this, QStringLiteral("录制中止"), QStringLiteral("%1 录制结束 请检查网络或主播是否掉线").arg(roomID));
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
    event->acceptProposedAction();
}

void CoverLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        auto* mime = new QMimeData;
        mime->setText(QStringLiteral("roomID:%1").arg(roomID));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec();
    } else if (event->button() == Qt::RightButton) {
        QMenu menu(this);
        fillMenu(menu);
        menu.exec(event->globalPos());
    }
}

void CoverLabel::fillMenu(QMenu& menu)
{
    QMenu* windows = menu.addMenu(QStringLiteral("添加至窗口 ►"));
    for (int k = 1; k <= 9; ++k) {
        QAction* entry = windows->addAction(QStringLiteral("窗口%1").arg(k));
        connect(entry, &QAction::triggered, this, [this, k] { emit addToWindow(k - 1, roomID); });
    }
    QAction* pin = menu.addAction(topToken ? QStringLiteral("取消置顶") : QStringLiteral("添加置顶"));
    connect(pin, &QAction::triggered, this, &CoverLabel::togglePin);
    if (recordState != 0) {
        connect(menu.addAction(QStringLiteral("取消录制")), &QAction::triggered, this, &CoverLabel::cancelRecording);
    } else if (liveState == 1) {
        connect(
            menu.addAction(QStringLiteral("录制(最高画质)")), &QAction::triggered, this, &CoverLabel::chooseRecording);
    } else if (liveState == 0) {
        connect(
            menu.addAction(QStringLiteral("开播自动录制")), &QAction::triggered, this, &CoverLabel::chooseRecording);
    }
    QAction* remind = menu.addAction(reminder ? QStringLiteral("取消开播提醒") : QStringLiteral("开播提醒"));
    connect(remind, &QAction::triggered, this, [this] {
        reminder = !reminder;
        emit changeReminder(roomID, reminder);
    });
    connect(menu.addAction(QStringLiteral("删除")), &QAction::triggered, this, &CoverLabel::deleteSelf);
}

void CoverLabel::togglePin()
{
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
    const QString proposed = service::safeFileName(QStringLiteral("%1_%2").arg(
        title, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"))));
    savePath = widgets::Prompts::saveFileName(this, QStringLiteral("选择保存路径"), proposed, QStringLiteral("*.flv"));
    if (savePath.isEmpty())
        return;
    if (liveState == 1) {
        beginRecording();
        refreshStateLabel(QStringLiteral("0min"));
    } else if (liveState == 0) {
        recordState = 2;
        refreshStateLabel();
    }
}

void CoverLabel::beginRecording()
{
    recordThread->setSavePath(savePath);
    recordThread->startRecording();
    recordThread->startWatchdog();
    recordState = 1;
}

void CoverLabel::cancelRecording()
{
    if (recordState == 1) {
        recordState = 0;
        recordThread->stopWatchdog();
        recordThread->stopRecording();
    } else if (recordState == 2) {
        recordState = 0;
        recordThread->stopWatchdog();
    }
    refreshStateLabel();
}

void CoverLabel::deleteSelf()
{
    emit deleteCover(roomID);
    roomID = QStringLiteral("0");
    hide();
}

} // namespace cards
