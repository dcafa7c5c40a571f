#include "LoopbackServer.h"
#include "RecordingPlayback.h"

#include "danmaku/OverlayController.h"
#include "danmaku/Slider.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/remoteThread.h"
#include "player/GetMediaURL.h"
#include "player/PushButton.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"
#include "service/WaitQueue.h"

#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <nlohmann/json.hpp>

using player::Playback;
using player::VideoWidget;
using State = Playback::State;

Q_DECLARE_METATYPE(State)

namespace {

const QString kRoomInfoPath = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
const QString kPlayUrlPath = QStringLiteral("/room/v1/Room/playUrl");

QByteArray roomAnswer(int liveStatus, const QString& title, const QString& uname)
{
    nlohmann::ordered_json json = {{"code", 0}, {"message", "0"},
        {"data",
            {{"room_info", {{"room_id", 21000}, {"live_status", liveStatus}, {"title", title.toStdString()}}},
                {"anchor_info", {{"base_info", {{"uname", uname.toStdString()}}}}}}}};
    return QByteArray::fromStdString(json.dump());
}

bool sameIcon(const QIcon& a, QStyle::StandardPixmap which, const QWidget* w)
{
    return a.pixmap(16).toImage() == w->style()->standardIcon(which).pixmap(16).toImage();
}

// The requests to the live API alone (the danmaku client may also look up a room page).
QStringList apiRequests(const QStringList& log)
{
    QStringList api;
    for (const QString& line : log)
        if (line.startsWith(kRoomInfoPath) || line.startsWith(kPlayUrlPath))
            api << line;
    return api;
}

int countOf(const QStringList& log, const QString& path)
{
    int n = 0;
    for (const QString& line : log)
        n += line.startsWith(path);
    return n;
}

} // namespace

class TestVideoWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(cache.isValid());
        service::Endpoints endpoints;
        endpoints.liveApi = server.base();
        endpoints.roomPage = server.base();
        endpoints.danmaku = QStringLiteral("ws://127.0.0.1:1/sub");
        service::Endpoints::setCurrent(endpoints);
        VideoWidget::setPlaybackFactory([this] {
            record = std::make_shared<RecordingPlayback::Record>();
            return std::make_unique<RecordingPlayback>(record);
        });
    }

    void init()
    {
        // A wait right behind another is queued until the event loop has had its turn; the
        // tests below ask for their waits with nothing before them.
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        // And a request of the test before, aborted on its way, reaches the server first.
        QTest::qWait(100);
        server.log.clear();
        server.setAnswer(kRoomInfoPath, {200, roomAnswer(1, QStringLiteral("title"), QStringLiteral("name")), false});
        server.setAnswer(kPlayUrlPath, {404, "no", false});
    }

    void gridTile()
    {
        danmaku::TextSetting entry {false, 50, 1, 7, 0, QStringLiteral("【")};
        VideoWidget tile(3, 40, cache.path(), false, QString(), QSize(), &entry);
        QCOMPARE(tile.id, 3);
        QCOMPARE(tile.roomID, QStringLiteral("0"));
        QCOMPARE(tile.title, QStringLiteral("未定义的直播间"));
        QCOMPARE(tile.uname, QStringLiteral("未定义"));
        QCOMPARE(tile.liveStatus, 0);
        QCOMPARE(tile.quality, 250);
        QCOMPARE(tile.audioChannel, 0);
        QCOMPARE(tile.volume, 40);
        QCOMPARE(tile.volumeAmplify, 1.0);
        QVERIFY(tile.hardwareDecode);
        QVERIFY(!tile.userPause);
        QVERIFY(!tile.hoverToken);
        QVERIFY(tile.cacheName.isEmpty());
        QVERIFY(!tile.top);
        QCOMPARE(&tile.textSetting, &entry);

        QCOMPARE(tile.objectName(), QStringLiteral("video"));
        QCOMPARE(tile.frameShape(), QFrame::Box);
        QCOMPARE(tile.styleSheet(), QStringLiteral("#video{border-width:1px;border-style:solid;border-color:gray}"));
        QVERIFY(tile.acceptDrops());
        QVERIFY(tile.videoFrame->acceptDrops());

        auto* grid = qobject_cast<QGridLayout*>(tile.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins());
        auto cell = [grid](QWidget* w) {
            int r, c, rs, cs;
            grid->getItemPosition(grid->indexOf(w), &r, &c, &rs, &cs);
            return QList<int> {r, c, rs, cs};
        };
        QCOMPARE(cell(tile.videoFrame), (QList<int> {0, 0, 12, 12}));
        QCOMPARE(cell(tile.topLabel), (QList<int> {0, 0, 1, 12}));
        QCOMPARE(cell(tile.frame), (QList<int> {11, 0, 1, 12}));

        QCOMPARE(tile.topLabel->text(), QStringLiteral("    窗口4  未定义的直播间"));
        QCOMPARE(tile.topLabel->objectName(), QStringLiteral("frame"));
        QCOMPARE(tile.topLabel->height(), 30);
        QCOMPARE(tile.topLabel->minimumHeight(), 30);
        QCOMPARE(tile.topLabel->maximumHeight(), 30);
        QCOMPARE(tile.topLabel->styleSheet(), QStringLiteral("background-color:#293038"));
        QCOMPARE(tile.topLabel->font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(tile.topLabel->font().pointSize(), 15);
        QVERIFY(tile.topLabel->font().bold());
        QVERIFY(tile.topLabel->isHidden());
        QCOMPARE(tile.frame->objectName(), QStringLiteral("frame"));
        QCOMPARE(tile.frame->maximumHeight(), 50);
        QCOMPARE(tile.frame->minimumHeight(), 50);
        QVERIFY(tile.frame->isHidden());
        QCOMPARE(tile.titleLabel->text(), QStringLiteral("未定义"));
        QCOMPARE(tile.titleLabel->maximumWidth(), 150);

        // The controls, left to right.
        auto* row = tile.frame->layout();
        QCOMPARE(row->count(), 7);
        QCOMPARE(row->itemAt(0)->widget(), tile.titleLabel);
        QCOMPARE(row->itemAt(1)->widget(), tile.play);
        QCOMPARE(row->itemAt(2)->widget(), tile.reload);
        QCOMPARE(row->itemAt(3)->widget(), tile.volumeButton);
        QCOMPARE(row->itemAt(4)->widget(), tile.slider);
        QCOMPARE(row->itemAt(5)->widget(), tile.danmuButton);
        QCOMPARE(row->itemAt(6)->widget(), tile.stop);
        QVERIFY(sameIcon(tile.play->icon(), QStyle::SP_MediaPause, &tile));
        QVERIFY(sameIcon(tile.reload->icon(), QStyle::SP_BrowserReload, &tile));
        QVERIFY(sameIcon(tile.volumeButton->icon(), QStyle::SP_MediaVolume, &tile));
        QVERIFY(sameIcon(tile.stop->icon(), QStyle::SP_DialogCancelButton, &tile));
        QCOMPARE(tile.danmuButton->text(), QStringLiteral("弹"));
        QCOMPARE(tile.play->size(), QSize(30, 30));
        QCOMPARE(tile.play->styleSheet(), QStringLiteral("background-color:#00000000"));
        QCOMPARE(tile.slider->sliderPosition(), 99); // the toolkit's range ends at 99
        QCOMPARE(tile.slider->styleSheet(), QStringLiteral("background-color:#00000000"));

        QCOMPARE(tile.getMediaURL->id, 3);
        QCOMPARE(tile.getMediaURL->cacheFolder, cache.path());
        QVERIFY(!tile.checkPlaying->isActive());
        QVERIFY(tile.moveTimer.isActive());
        QCOMPARE(tile.moveTimer.interval(), 50);
        QVERIFY(tile.textBrowser);
        QVERIFY(tile.textBrowser->isHidden());
        QCOMPARE(record->calls, QStringList {"bindWindow"});
        QCOMPARE(record->window, tile.videoFrame->winId());
        QVERIFY(apiRequests(server.log).isEmpty());
    }

    void floatingWindow()
    {
        VideoWidget tile(9, 30, cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        QVERIFY(tile.top);
        QVERIFY(tile.isWindow());
        QCOMPARE(tile.windowTitle(), QStringLiteral("悬浮窗 1"));
        QCOMPARE(tile.size(), QSize(1280, 720));
        const Qt::WindowFlags flags = tile.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(tile.styleSheet().isEmpty());
        QCOMPARE(tile.opacity, 100);
        QCOMPARE(tile.textSetting, (danmaku::TextSetting {true, 20, 2, 6, 0, QStringLiteral("【 [ {")}));
        QCOMPARE(tile.topLabel->text(), QStringLiteral("    窗口10  未定义的直播间"));

        VideoWidget last(17, 30, cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        QCOMPARE(last.windowTitle(), QStringLiteral("悬浮窗 9"));
    }

    void topLabelText_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        QTest::newRow("15 characters, tile 1")
            << 0 << QStringLiteral("一二三四五六七八九十ABCDE") << QStringLiteral("    窗口1  一二三四五六七八九十A");
        QTest::newRow("short") << 4 << QStringLiteral("hi") << QStringLiteral("    窗口5  hi");
        QTest::newRow("floating window") << 17 << QStringLiteral("abcdefghijkl")
                                         << QStringLiteral("    窗口18  abcdefghij");
        QTest::newRow("emoji is one character")
            << 0 << QStringLiteral("0123456789😀xyz") << QStringLiteral("    窗口1  0123456789😀");
        QTest::newRow("placeholders stay text") << 0 << QStringLiteral("%1 %2") << QStringLiteral("    窗口1  %1 %2");
    }

    void topLabelText()
    {
        QFETCH(int, id);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        QCOMPARE(VideoWidget::topLabelText(id, title), expected);
    }

    void mediaPlay_data()
    {
        QTest::addColumn<int>("force");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("userPause");
        QTest::addColumn<int>("icon");
        const int pausedIcon = QStyle::SP_MediaPlay;
        const int playingIcon = QStyle::SP_MediaPause;
        QTest::newRow("1 pauses a playing player") << 1 << State::Playing << "pause" << true << pausedIcon;
        QTest::newRow("1 pauses a stopped player") << 1 << State::Stopped << "pause" << true << pausedIcon;
        QTest::newRow("2 plays a paused player") << 2 << State::Paused << "play" << false << playingIcon;
        QTest::newRow("2 plays a playing player") << 2 << State::Playing << "play" << false << playingIcon;
        QTest::newRow("toggle while playing") << 0 << State::Playing << "pause" << true << pausedIcon;
        QTest::newRow("toggle while paused") << 0 << State::Paused << "play" << false << playingIcon;
        QTest::newRow("toggle while opening") << 0 << State::Opening << "play" << false << playingIcon;
        QTest::newRow("toggle while buffering") << 0 << State::Buffering << "play" << false << playingIcon;
        QTest::newRow("toggle while stopped") << 0 << State::Stopped << "play" << false << playingIcon;
        QTest::newRow("toggle when ended") << 0 << State::Ended << "play" << false << playingIcon;
        QTest::newRow("toggle after an error") << 0 << State::Error << "play" << false << playingIcon;
        QTest::newRow("3 toggles too") << 3 << State::Playing << "pause" << true << pausedIcon;
    }

    void mediaPlay()
    {
        QFETCH(int, force);
        QFETCH(State, state);
        QFETCH(QString, call);
        QFETCH(bool, userPause);
        QFETCH(int, icon);
        VideoWidget tile(0, 30, cache.path());
        tile.userPause = !userPause;
        record->state = state;
        record->calls.clear();
        tile.getMediaURL->recordToken = true;
        tile.getMediaURL->checkTimer->start(3000);
        tile.checkPlaying->start(3000);
        tile.mediaPlay(force);
        QCOMPARE(record->calls, QStringList {call});
        QCOMPARE(tile.userPause, userPause);
        QVERIFY(sameIcon(tile.play->icon(), QStyle::StandardPixmap(icon), &tile));
        // Without stopDownload the download and both watchdogs go on.
        QVERIFY(tile.getMediaURL->recordToken);
        QVERIFY(tile.getMediaURL->checkTimer->isActive());
        QVERIFY(tile.checkPlaying->isActive());

        tile.mediaPlay(force, true);
        QVERIFY(!tile.getMediaURL->recordToken);
        QVERIFY(!tile.getMediaURL->checkTimer->isActive());
        QVERIFY(!tile.checkPlaying->isActive());
    }

    void mediaMute_data()
    {
        QTest::addColumn<int>("force");
        QTest::addColumn<int>("muted");
        QTest::addColumn<int>("after");
        QTest::newRow("1 gives sound to a muted player") << 1 << 1 << 0;
        QTest::newRow("1 keeps sound") << 1 << 0 << 0;
        QTest::newRow("2 mutes") << 2 << 0 << 1;
        QTest::newRow("2 keeps muted") << 2 << 1 << 1;
        QTest::newRow("toggle a muted player") << 0 << 1 << 0;
        QTest::newRow("toggle a sounding player") << 0 << 0 << 1;
        // libVLC answers -1 when it cannot tell; nonzero counts as muted.
        QTest::newRow("toggle on an unknown mute state") << 0 << -1 << 0;
        QTest::newRow("5 toggles") << 5 << 0 << 1;
    }

    void mediaMute()
    {
        QFETCH(int, force);
        QFETCH(int, muted);
        QFETCH(int, after);
        VideoWidget tile(2, 30, cache.path());
        record->muted = muted;
        record->calls.clear();
        QSignalSpy spy(&tile, &VideoWidget::mutedChanged);
        tile.mediaMute(force);
        QCOMPARE(record->calls, QStringList {QStringLiteral("setMute(%1)").arg(after)});
        QVERIFY(
            sameIcon(tile.volumeButton->icon(), after ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume, &tile));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList {2, after}));

        tile.mediaMute(force, false);
        QCOMPARE(spy.count(), 1);
    }

    void setVolume_data()
    {
        QTest::addColumn<double>("amplify");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("applied");
        QTest::newRow("plain") << 1.0 << 33 << 33;
        QTest::newRow("x1.5 truncates") << 1.5 << 33 << 49;
        QTest::newRow("x4 exceeds 100") << 4.0 << 100 << 400;
        QTest::newRow("x0.5") << 0.5 << 25 << 12;
    }

    void setVolume()
    {
        QFETCH(double, amplify);
        QFETCH(int, value);
        QFETCH(int, applied);
        VideoWidget tile(6, 30, cache.path());
        tile.volumeAmplify = amplify;
        QSignalSpy spy(&tile, &VideoWidget::volumeChanged);
        tile.setVolume(value);
        QCOMPARE(record->volume, applied);
        QCOMPARE(tile.volume, value);
        QCOMPARE(tile.slider->sliderPosition(), std::min(value, 99)); // the toolkit's range ends at 99
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), (QVariantList {6, value}));
    }

    void sliderDrivesVolume()
    {
        VideoWidget tile(0, 30, cache.path());
        tile.frame->show();
        tile.slider->resize(100, 20);
        QTest::mousePress(tile.slider, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QCOMPARE(tile.volume, 40);
        QCOMPARE(record->volume, 40);
    }

    void checkPlayStatus_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("liveStatus");
        QTest::addColumn<bool>("userPause");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("stalled live tile") << false << false << 1 << false << true;
        QTest::newRow("stalled rotation") << false << false << 2 << false << true;
        QTest::newRow("playing") << true << false << 1 << false << false;
        QTest::newRow("hidden") << false << true << 1 << false << false;
        QTest::newRow("offline") << false << false << 0 << false << false;
        QTest::newRow("paused by the user") << false << false << 1 << true << false;
    }

    void checkPlayStatus()
    {
        QFETCH(bool, playing);
        QFETCH(bool, hidden);
        QFETCH(int, liveStatus);
        QFETCH(bool, userPause);
        QFETCH(bool, reloads);
        VideoWidget tile(0, 30, cache.path());
        tile.show();
        if (hidden)
            tile.hide();
        tile.roomID = QStringLiteral("21000");
        tile.liveStatus = liveStatus;
        tile.userPause = userPause;
        record->playing = playing;
        record->calls.clear();
        tile.checkPlayStatus();
        // Every reload begins by stopping the player and asks the live service again.
        QCOMPARE(record->calls.contains(QStringLiteral("stop")), reloads);
        QCOMPARE(countOf(server.log, kRoomInfoPath), reloads ? 1 : 0);
    }

    // The playback watchdog leaves a tile alone while its download brings its first data
    // toward the start threshold, for a limited time; a silent download is reloaded.
    void watchdogWaitsForAFillingDownload_data()
    {
        QTest::addColumn<bool>("arrived");
        QTest::addColumn<bool>("handedOver");
        QTest::addColumn<int>("looksBefore");
        QTest::addColumn<bool>("overLimit");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("data arriving") << true << false << 0 << false << false;
        QTest::newRow("download silent") << false << false << 0 << false << true;
        QTest::newRow("file just handed to the player") << true << true << 0 << false << false;
        QTest::newRow("file handed to the player a tick ago") << true << true << 1 << false << true;
        QTest::newRow("filling for too long") << true << false << 0 << true << true;
    }

    void watchdogWaitsForAFillingDownload()
    {
        QFETCH(bool, arrived);
        QFETCH(bool, handedOver);
        QFETCH(int, looksBefore);
        QFETCH(bool, overLimit);
        QFETCH(bool, reloads);
        VideoWidget tile(0, 30, cache.path());
        tile.show();
        tile.roomID = QStringLiteral("21000");
        tile.mediaReload();
        QVERIFY(tile.checkPlaying->isActive());
        tile.checkPlaying->stop();
        tile.getMediaURL->checkTimer->stop();
        QTRY_VERIFY(!tile.getMediaURL->isRunning());
        if (overLimit)
            tile.setFillLimitForTest(0);
        if (handedOver) {
            tile.getMediaURL->recordToken = true;
            tile.setMedia(tile.getMediaURL->cacheFileName());
        }
        record->playing = false;
        for (int look = 0; look < looksBefore; ++look)
            tile.checkPlayStatus();
        if (arrived)
            tile.getMediaURL->piecesWritten += 100;
        server.log.clear();
        tile.checkPlayStatus();
        QCOMPARE(countOf(server.log, kRoomInfoPath), reloads ? 1 : 0);
        tile.mediaStop();
        QTRY_VERIFY(!tile.getMediaURL->isRunning());
    }

    void watchdogTimerReloads()
    {
        VideoWidget tile(0, 30, cache.path());
        tile.show();
        tile.roomID = QStringLiteral("21000");
        tile.liveStatus = 1;
        tile.checkPlaying->setInterval(10);
        tile.checkPlaying->start();
        QTRY_VERIFY(countOf(server.log, kRoomInfoPath) >= 1);
        tile.mediaStop();
    }

    void reloadOfEmptyTile()
    {
        VideoWidget tile(5, 30, cache.path());
        QSignalSpy deleted(&tile, &VideoWidget::deleteMedia);
        record->calls.clear();
        tile.mediaReload();
        QVERIFY(apiRequests(server.log).isEmpty());
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 5);
        QVERIFY(record->calls.contains(QStringLiteral("stop")));
        QVERIFY(!tile.checkPlaying->isActive());
        QVERIFY(!tile.getMediaURL->checkTimer->isActive());
    }

    void setTitle_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("uname");
        QTest::addColumn<int>("liveStatus");
        const QByteArray locked = "{\"code\":19002003,\"message\":\"房间已加密\",\"data\":null}";
        QTest::newRow("live") << 200 << roomAnswer(1, "唱歌", "主播") << 0 << "唱歌"
                              << "主播" << 1;
        QTest::newRow("offline") << 200 << roomAnswer(0, "t", "主播") << 1 << "t"
                                 << "（未开播）主播" << 0;
        QTest::newRow("rotation") << 200 << roomAnswer(2, "t", "主播") << 1 << "t"
                                  << "（未开播）主播" << 2;
        QTest::newRow("locked after live") << 200 << locked << 1 << "房间已加密"
                                           << "房号: 21000" << 1;
        QTest::newRow("locked after offline") << 200 << locked << 0 << "房间已加密"
                                              << "房号: 21000" << 0;
        QTest::newRow("data null") << 200 << QByteArray("{\"code\":1,\"message\":\"x\",\"data\":null}") << 1
                                   << "房间好像不见了-_-？"
                                   << "未定义" << 1;
        QTest::newRow("data empty") << 200 << QByteArray("{\"code\":1,\"message\":\"x\",\"data\":{}}") << 2
                                    << "房间好像不见了-_-？"
                                    << "未定义" << 2;
        // Failures keep what the tile knew.
        QTest::newRow("server error") << 500 << roomAnswer(0, "x", "y") << 1 << "before"
                                      << "prev" << 1;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << 1 << "before"
                                  << "prev" << 1;
        QTest::newRow("fields missing") << 200 << QByteArray("{\"data\":{\"room_info\":{}}}") << 1 << "before"
                                        << "prev" << 1;
    }

    void setTitle()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, before);
        QFETCH(QString, title);
        QFETCH(QString, uname);
        QFETCH(int, liveStatus);
        server.setAnswer(kRoomInfoPath, {status, body, false});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.title = QStringLiteral("before");
        tile.uname = QStringLiteral("prev");
        tile.liveStatus = before;
        tile.topLabel->setText(QStringLiteral("old label"));
        tile.titleLabel->setText(QStringLiteral("old name"));
        tile.setTitle();
        QCOMPARE(apiRequests(server.log), QStringList {kRoomInfoPath + QStringLiteral("?room_id=21000")});
        QCOMPARE(tile.title, title);
        QCOMPARE(tile.uname, uname);
        QCOMPARE(tile.liveStatus, liveStatus);
        const bool failed = title == QLatin1String("before");
        QCOMPARE(tile.topLabel->text(), failed ? QStringLiteral("old label") : VideoWidget::topLabelText(0, title));
        QCOMPARE(tile.titleLabel->text(), failed ? QStringLiteral("old name") : uname);
    }

    void titlesAreShownAsText()
    {
        server.setAnswer(kRoomInfoPath, {200, roomAnswer(1, "<b>x</b>", "<img src=a>"), false});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.setTitle();
        QCOMPARE(tile.topLabel->textFormat(), Qt::PlainText);
        QCOMPARE(tile.titleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(tile.titleLabel->text(), QStringLiteral("<img src=a>"));
    }

    // A room info host that never answers holds the GUI thread for the bounded wait only,
    // and the tile keeps what it had.
    void setTitleWaitIsBounded()
    {
        server.setAnswer(kRoomInfoPath, {200, QByteArray(), true});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.liveStatus = 1;
        tile.title = QStringLiteral("kept");
        tile.setTitle();
        QCOMPARE(tile.title, QStringLiteral("kept"));
        QCOMPARE(tile.liveStatus, 1);
    }

    void reloadOfLiveRoomStartsFetcherAndWatchdogs_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("fetches");
        QTest::newRow("live") << roomAnswer(1, "t", "n") << 0 << true;
        QTest::newRow("locked room after a live one") << QByteArray("{\"message\":\"房间已加密\"}") << 1 << true;
        QTest::newRow("missing room after a live one") << QByteArray("{\"message\":\"\",\"data\":[]}") << 1 << true;
        QTest::newRow("rotation") << roomAnswer(2, "t", "n") << 1 << false;
        QTest::newRow("offline") << roomAnswer(0, "t", "n") << 1 << false;
        QTest::newRow("failed request after offline") << QByteArray("oops") << 0 << false;
        QTest::newRow("failed request while live") << QByteArray("oops") << 1 << true;
    }

    void reloadOfLiveRoomStartsFetcherAndWatchdogs()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, before);
        QFETCH(bool, fetches);
        server.setAnswer(kRoomInfoPath, {200, answer, false});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.quality = 400;
        tile.liveStatus = before;
        tile.mediaReload();
        QCOMPARE(tile.getMediaURL->checkTimer->isActive(), fetches);
        QCOMPARE(tile.checkPlaying->isActive(), fetches);
        if (fetches) {
            QCOMPARE(tile.getMediaURL->checkTimer->interval(), 3000);
            QCOMPARE(tile.checkPlaying->interval(), 3000);
            QCOMPARE(tile.getMediaURL->roomID, QStringLiteral("21000"));
            QCOMPARE(tile.getMediaURL->quality, 400);
            QTRY_COMPARE(countOf(server.log, kPlayUrlPath), 1);
            QVERIFY(server.log.last().contains(QStringLiteral("cid=21000")));
            QVERIFY(server.log.last().contains(QStringLiteral("qn=400")));
        } else {
            QTest::qWait(200);
            QCOMPARE(countOf(server.log, kPlayUrlPath), 0);
        }
        tile.getMediaURL->recordToken = false;
        QVERIFY(tile.getMediaURL->wait(5000));
    }

    // While a reload waits for the room info, the user stops the tile: no download may
    // start for the emptied tile once the answer comes.
    void stopDuringTheRoomInfoWait()
    {
        server.setAnswer(kRoomInfoPath, {200, QByteArray(), true});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.liveStatus = 1;
        QTimer::singleShot(100, &tile, &VideoWidget::mediaStop);
        tile.mediaReload();
        QCOMPARE(tile.roomID, QStringLiteral("0"));
        QVERIFY(!tile.getMediaURL->checkTimer->isActive());
        QVERIFY(!tile.checkPlaying->isActive());
        QVERIFY(!tile.getMediaURL->isRunning());
        QCOMPARE(countOf(server.log, kPlayUrlPath), 0);
    }

    // The answer to a wait that a stop outlived is about a room the tile no longer shows: the
    // emptied tile keeps its empty labels, and so does one given another room meanwhile.
    void lateAnswerForARoomNoLongerShown_data()
    {
        QTest::addColumn<QString>("roomAfter");
        QTest::newRow("stopped") << QString();
        QTest::newRow("stopped, then another room set") << QStringLiteral("22");
    }

    void lateAnswerForARoomNoLongerShown()
    {
        QFETCH(QString, roomAfter);
        server.setAnswer(
            kRoomInfoPath, {200, roomAnswer(1, QStringLiteral("old"), QStringLiteral("oldname")), false, 500});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        QTimer::singleShot(100, &tile, [&] {
            tile.mediaStop();
            if (!roomAfter.isEmpty())
                tile.roomID = roomAfter;
        });
        tile.mediaReload();
        QCOMPARE(countOf(server.log, kRoomInfoPath), 1);
        QCOMPARE(tile.topLabel->text(), VideoWidget::topLabelText(0, QStringLiteral("未定义的直播间")));
        QCOMPARE(tile.titleLabel->text(), QStringLiteral("未定义"));
        QVERIFY(tile.title != QLatin1String("old"));
        QVERIFY(!tile.checkPlaying->isActive());
        QTest::qWait(300);
        QCOMPARE(countOf(server.log, kPlayUrlPath), 0);
    }

    // A room dropped meanwhile reloads once more, for the new room, after the wait: in line
    // behind it, not inside it.
    void reloadDuringTheRoomInfoWait()
    {
        server.setAnswer(kRoomInfoPath, {200, QByteArray(), true});
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        QTimer::singleShot(100, &tile, [&] {
            server.setAnswer(kRoomInfoPath, {200, roomAnswer(1, QStringLiteral("new"), QStringLiteral("n")), false});
            tile.roomID = QStringLiteral("22");
            tile.mediaReload();
        });
        tile.mediaReload();
        QCOMPARE(countOf(server.log, kRoomInfoPath), 1);
        QTRY_COMPARE(countOf(server.log, kRoomInfoPath), 2);
        QVERIFY(server.log.contains(kRoomInfoPath + QStringLiteral("?room_id=22")));
        QTRY_COMPARE(tile.title, QStringLiteral("new"));
        QVERIFY(tile.checkPlaying->isActive());
        QTRY_COMPARE(countOf(server.log, kPlayUrlPath), 1);
        QVERIFY(server.log.last().contains(QStringLiteral("cid=22")));
        tile.getMediaURL->recordToken = false;
        QVERIFY(tile.getMediaURL->wait(5000));
    }

    void setMediaPlaysTheCacheFile()
    {
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.audioChannel = 5;
        tile.getMediaURL->recordToken = true;
        tile.play->setIcon(tile.style()->standardIcon(QStyle::SP_MediaPlay));
        tile.moveTimer.stop();
        record->calls.clear();
        const QString file = cache.filePath(QStringLiteral("0.flv"));
        tile.setMedia(file);
        QCOMPARE(tile.cacheName, file);
        QCOMPARE(record->calls,
            (QStringList {"bindWindow", QStringLiteral("openCache(%1,1)").arg(file), "setAudioChannel(5)", "play"}));
        QVERIFY(sameIcon(tile.play->icon(), QStyle::SP_MediaPause, &tile));
        QVERIFY(tile.moveTimer.isActive());
        QCOMPARE(tile.danmu->roomID(), QStringLiteral("21000"));

        // The player asks whether the download still runs: not once the fetcher is idle.
        QVERIFY(record->downloadRunning);
        QVERIFY(!record->downloadRunning());

        tile.hardwareDecode = false;
        record->calls.clear();
        tile.setMedia(file);
        QVERIFY(record->calls.contains(QStringLiteral("openCache(%1,0)").arg(file)));
        tile.mediaStop();
    }

    void downloadRunningFollowsTheFetcher()
    {
        server.setAnswer(kPlayUrlPath, {200, QByteArray(), true}); // the run waits for its answer
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.liveStatus = 1;
        tile.mediaReload();
        QTRY_COMPARE(countOf(server.log, kPlayUrlPath), 1);
        tile.setMedia(cache.filePath(QStringLiteral("0.flv")));
        QVERIFY(record->downloadRunning());
        tile.mediaPlay(1, true);
        QVERIFY(!record->downloadRunning());
        QVERIFY(tile.getMediaURL->wait(5000));
    }

    void staleCacheNameIsIgnored_data()
    {
        QTest::addColumn<QString>("roomID");
        QTest::addColumn<bool>("recordToken");
        QTest::newRow("tile emptied meanwhile") << "0" << true;
        QTest::newRow("download stopped meanwhile") << "21000" << false;
    }

    void staleCacheNameIsIgnored()
    {
        QFETCH(QString, roomID);
        QFETCH(bool, recordToken);
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = roomID;
        tile.getMediaURL->recordToken = recordToken;
        record->calls.clear();
        emit tile.getMediaURL->cacheName(cache.filePath(QStringLiteral("0.flv")));
        QVERIFY(record->calls.isEmpty());
        QVERIFY(tile.cacheName.isEmpty());
    }

    void mediaStopEmptiesTheTile()
    {
        VideoWidget tile(7, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.title = QStringLiteral("a title");
        tile.uname = QStringLiteral("a name");
        tile.liveStatus = 1;
        tile.getMediaURL->recordToken = true;
        tile.getMediaURL->checkTimer->start(3000);
        tile.checkPlaying->start(3000);
        tile.setMedia(cache.filePath(QStringLiteral("7.flv")));
        QSignalSpy deleted(&tile, &VideoWidget::deleteMedia);
        record->calls.clear();
        tile.mediaStop();
        QCOMPARE(tile.roomID, QStringLiteral("0"));
        QCOMPARE(tile.topLabel->text(), QStringLiteral("    窗口8  未定义的直播间"));
        QCOMPARE(tile.titleLabel->text(), QStringLiteral("未定义"));
        QCOMPARE(tile.title, QStringLiteral("a title"));
        QCOMPARE(tile.uname, QStringLiteral("a name"));
        QCOMPARE(tile.liveStatus, 1);
        QCOMPARE(record->calls, QStringList {"stop"});
        QVERIFY(sameIcon(tile.play->icon(), QStyle::SP_MediaPlay, &tile));
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 7);
        QVERIFY(!tile.getMediaURL->recordToken);
        QVERIFY(!tile.getMediaURL->checkTimer->isActive());
        QVERIFY(!tile.checkPlaying->isActive());
        QVERIFY(tile.danmu->isFinished() || !tile.danmu->isRunning());

        // Comments of the old room no longer reach the overlay.
        emit tile.danmu->message(QStringLiteral("late comment"));
        tile.textBrowser->flushPending();
        QVERIFY(!tile.textBrowser->textBrowser->toPlainText().contains(QStringLiteral("late comment")));
    }

    void commentsReachTheOverlayOnce()
    {
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        tile.getMediaURL->recordToken = true;
        const QString file = cache.filePath(QStringLiteral("0.flv"));
        tile.setMedia(file);
        tile.setMedia(file); // a second stream must not connect the client twice
        emit tile.danmu->message(QStringLiteral("hello there"));
        emit tile.danmu->message(QStringLiteral("【translation】"));
        tile.textBrowser->flushPending();
        QCOMPARE(tile.textBrowser->textBrowser->toPlainText().count(QStringLiteral("hello there")), 1);
        QCOMPARE(tile.textBrowser->transBrowser->toPlainText().count(QStringLiteral("【translation】")), 1);
        QVERIFY(!tile.textBrowser->textBrowser->toPlainText().contains(QStringLiteral("【translation】")));
        tile.mediaStop();
    }

    void danmuButtonTogglesTheOverlay()
    {
        danmaku::TextSetting entry;
        entry.shown = false;
        VideoWidget tile(0, 30, cache.path(), false, QString(), QSize(), &entry);
        tile.show();
        // Showing the tile leaves its overlay alone: the main window decides.
        QVERIFY(!tile.textBrowser->isVisible());
        QSignalSpy changed(&tile, &VideoWidget::setDanmu);
        tile.danmuButton->click();
        QVERIFY(tile.textBrowser->isVisible());
        QVERIFY(entry.shown);
        tile.danmuButton->click();
        QVERIFY(!tile.textBrowser->isVisible());
        QVERIFY(!entry.shown);
        QCOMPARE(changed.count(), 2);
    }

    void hoverShowsLabelsAndControls()
    {
        VideoWidget tile(0, 30, cache.path());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&tile, &enter);
        QVERIFY(tile.hoverToken);
        QVERIFY(!tile.topLabel->isHidden());
        QVERIFY(!tile.frame->isHidden());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tile, &leave);
        QVERIFY(!tile.hoverToken);
        QVERIFY(tile.topLabel->isHidden());
        QVERIFY(tile.frame->isHidden());
    }

    void buttons()
    {
        VideoWidget tile(1, 30, cache.path());
        tile.show();
        tile.frame->show();
        record->state = State::Playing;
        record->calls.clear();
        QTest::mouseClick(tile.play, Qt::LeftButton);
        QCOMPARE(record->calls, QStringList {"pause"});
        QTest::mouseClick(tile.play, Qt::LeftButton);
        QCOMPARE(record->calls.last(), QStringLiteral("play"));

        QSignalSpy muted(&tile, &VideoWidget::mutedChanged);
        QTest::mouseClick(tile.volumeButton, Qt::LeftButton);
        QCOMPARE(muted.count(), 1);
        QCOMPARE(muted.at(0), (QVariantList {1, 1}));

        QSignalSpy deleted(&tile, &VideoWidget::deleteMedia);
        QTest::mouseClick(tile.stop, Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);

        tile.roomID = QStringLiteral("21000");
        QTest::mouseClick(tile.reload, Qt::LeftButton);
        QCOMPARE(countOf(server.log, kRoomInfoPath), 1);
        tile.mediaStop();
    }

    void downloadErrorReloads()
    {
        VideoWidget tile(0, 30, cache.path());
        tile.roomID = QStringLiteral("21000");
        emit tile.getMediaURL->downloadError();
        QCOMPARE(countOf(server.log, kRoomInfoPath), 1);
        tile.getMediaURL->recordToken = false;
        QVERIFY(tile.getMediaURL->wait(5000));
    }

    void videoFrameSignals()
    {
        player::VideoFrame surface;
        surface.resize(100, 100);
        QSignalSpy right(&surface, &player::VideoFrame::rightClicked);
        QSignalSpy left(&surface, &player::VideoFrame::leftClicked);
        QSignalSpy twice(&surface, &player::VideoFrame::doubleClicked);
        QTest::mousePress(&surface, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mousePress(&surface, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mousePress(&surface, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseDClick(&surface, Qt::MiddleButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(right.count(), 1);
        QCOMPARE(left.count(), 1);
        QCOMPARE(twice.count(), 1);
    }

    void pushButton()
    {
        player::PushButton withText(QIcon(), QStringLiteral("弹"));
        QCOMPARE(withText.text(), QStringLiteral("弹"));
        QCOMPARE(withText.size(), QSize(30, 30));
        QCOMPARE(withText.minimumSize(), QSize(30, 30));
        QCOMPARE(withText.maximumSize(), QSize(30, 30));
        QCOMPARE(withText.styleSheet(), QStringLiteral("background-color:#00000000"));
        const QIcon icon = withText.style()->standardIcon(QStyle::SP_MediaPlay);
        player::PushButton both(icon, QStringLiteral("text"));
        QVERIFY(!both.icon().isNull());
        QVERIFY(both.text().isEmpty());
    }

private:
    LoopbackServer server;
    QTemporaryDir cache;
    std::shared_ptr<RecordingPlayback::Record> record;
};

QTEST_MAIN(TestVideoWidget)
#include "test_video_widget.moc"
