// The tile as the user sees it: how it is built, what its labels and buttons show as its room
// session tells, what its controls ask of the session, the comment overlay, and the labels
// that come and go with the pointer.
#include "LiveRoomFixture.h"

#include "danmaku/TextBrowser.h"
#include "player/RoomSession.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"
#include "service/WaitQueue.h"
#include "widgets/PushButton.h"
#include "widgets/Slider.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QTextBrowser>
#include <QtTest>

using player::RoomSession;
using player::VideoWidget;

namespace {

// QIcon has no equality, so both icons are rendered at 16 px and the images compared; the expected
// icon comes from the style of the widget passed in, so the two are drawn by the same style.
bool sameIcon(const QIcon& a, QStyle::StandardPixmap which, const QWidget* w)
{
    return a.pixmap(16).toImage() == w->style()->standardIcon(which).pixmap(16).toImage();
}

// The top label and the control frame share their object name, as the style sheet wants.
QLabel* topLabel(const VideoWidget& tile)
{
    // findChild with the QLabel type skips the control frame, which carries the same object name
    // but is not a label.
    return tile.findChild<QLabel*>(QStringLiteral("frame"));
}

QWidget* controlFrame(const VideoWidget& tile)
{
    // Walks every child named "frame" and returns the first one that is not a label; when none is
    // found it returns nullptr.
    for (QWidget* widget : tile.findChildren<QWidget*>(QStringLiteral("frame")))
        if (!qobject_cast<QLabel*>(widget))
            return widget;
    return nullptr;
}

QLabel* titleLabel(const VideoWidget& tile)
{
    return tile.findChild<QLabel*>(QStringLiteral("titleLabel"));
}

QPushButton* button(const VideoWidget& tile, const char* name)
{
    // Buttons are found by object name alone, so a name used twice inside the tile would return
    // whichever the search meets first.
    return tile.findChild<QPushButton*>(QLatin1String(name));
}

widgets::Slider* slider(const VideoWidget& tile)
{
    return tile.findChild<widgets::Slider*>(QStringLiteral("slider"));
}

player::VideoFrame* surface(const VideoWidget& tile)
{
    return tile.findChild<player::VideoFrame*>(QStringLiteral("videoFrame"));
}

danmaku::TextBrowser* overlay(const VideoWidget& tile)
{
    // Found by type only, with no object name, so the tile is expected to hold a single comment
    // overlay.
    return tile.findChild<danmaku::TextBrowser*>();
}

bool labelsShown(const VideoWidget& tile)
{
    // isHidden reads only the widget's own hidden flag, not its parents', so these checks also
    // work on a tile that was never shown. labelsHidden is not the negation of labelsShown: a tile
    // with one label up and the other down fails both.
    return !topLabel(tile)->isHidden() && !controlFrame(tile)->isHidden();
}

bool labelsHidden(const VideoWidget& tile)
{
    return topLabel(tile)->isHidden() && controlFrame(tile)->isHidden();
}

QString danmakuPane(const VideoWidget& tile)
{
    // flushPending is called first so that comments the overlay still holds are in the pane before
    // its text is read.
    overlay(tile)->flushPending();
    return overlay(tile)->textBrowser->toPlainText();
}

QString translationPane(const VideoWidget& tile)
{
    overlay(tile)->flushPending();
    return overlay(tile)->transBrowser->toPlainText();
}

} // namespace

class TestVideoWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole class; the fixture's cache directory must exist before any tile is
    // built on it.
    void initTestCase()
    {
        QVERIFY(live.cache.isValid());
        live.install();
    }

    // Runs before every test function; each test starts from the fixture's reset state or fails at
    // once.
    void init() { QVERIFY(live.reset()); }

    void gridTile()
    {
        danmaku::TextSetting entry {false, 50, 1, 7, 0, QStringLiteral("【")};
        // Tile id 3 with volume 40, placed in the grid (not floating), with no window title or
        // size and its own overlay entry.
        VideoWidget tile(3, 40, live.cache.path(), false, QString(), QSize(), entry);
        QCOMPARE(tile.id(), 3);
        QVERIFY(!tile.isFloating());
        // A new tile holds no hover token, so its labels stay down until the pointer comes in.
        QVERIFY(!tile.hoverToken());
        QCOMPARE(tile.session().id(), 3);
        QCOMPARE(tile.session().volume(), 40);
        QCOMPARE(tile.session().state(), RoomSession::State::Empty);

        QCOMPARE(tile.objectName(), QStringLiteral("video"));
        QCOMPARE(tile.frameShape(), QFrame::Box);
        QCOMPARE(tile.styleSheet(), QStringLiteral("#video{border-width:1px;border-style:solid;border-color:gray}"));
        QVERIFY(tile.acceptDrops());
        QVERIFY(surface(tile));
        QVERIFY(surface(tile)->acceptDrops());

        // The video surface fills the tile; the top label and the control frame lie over its
        // top and bottom edges.
        auto* grid = qobject_cast<QGridLayout*>(tile.layout());
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins());
        // The position stays at -1 for a widget the grid does not hold, so a missing widget fails
        // the comparison instead of reading an invalid index.
        auto cell = [grid](QWidget* w) {
            int r = -1, c = -1, rs = -1, cs = -1;
            const int index = grid->indexOf(w);
            if (index >= 0)
                grid->getItemPosition(index, &r, &c, &rs, &cs);
            return QList<int> {r, c, rs, cs};
        };
        QLabel* top = topLabel(tile);
        QWidget* frame = controlFrame(tile);
        QVERIFY(top);
        QVERIFY(frame);
        // The surface spans the whole 12 by 12 grid; the top label takes row 0 and the control
        // frame row 11, both across all 12 columns, so they lie over the surface.
        QCOMPARE(cell(surface(tile)), (QList<int> {0, 0, 12, 12}));
        QCOMPARE(cell(top), (QList<int> {0, 0, 1, 12}));
        QCOMPARE(cell(frame), (QList<int> {11, 0, 1, 12}));

        // Ids count from 0 and the shown window number from 1: id 3 reads as 窗口4. The room name is
        // the placeholder because no room was taken.
        QCOMPARE(top->text(), QStringLiteral("    窗口4  未定义的直播间"));
        // Height is fixed at 30: the current, minimum and maximum heights all agree.
        QCOMPARE(top->height(), 30);
        QCOMPARE(top->minimumHeight(), 30);
        QCOMPARE(top->maximumHeight(), 30);
        QCOMPARE(top->styleSheet(), QStringLiteral("background-color:#293038"));
        QCOMPARE(top->font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(top->font().pointSize(), 15);
        QVERIFY(top->font().bold());
        // Both the label and the control frame start hidden; only hovering brings them up.
        QVERIFY(top->isHidden());
        QCOMPARE(frame->maximumHeight(), 50);
        QCOMPARE(frame->minimumHeight(), 50);
        QCOMPARE(frame->styleSheet(), QStringLiteral("background-color:#293038"));
        QVERIFY(frame->isHidden());
        QCOMPARE(titleLabel(tile)->text(), QStringLiteral("未定义"));
        QCOMPARE(titleLabel(tile)->maximumWidth(), 150);

        // The controls, left to right.
        QLayout* row = frame->layout();
        QVERIFY(row);
        QStringList order;
        // A layout item with no widget, such as a spacer, shows as "?", so any item added between
        // the controls makes the comparison fail.
        for (int i = 0; i < row->count(); ++i)
            order << (row->itemAt(i)->widget() ? row->itemAt(i)->widget()->objectName() : QStringLiteral("?"));
        QCOMPARE(
            order, (QStringList {"titleLabel", "play", "reload", "volumeButton", "slider", "danmuButton", "stop"}));
        // A new tile shows the pause icon, the same one it shows while playing;
        // controlsFollowTheSession below swaps it for the play icon on pause and stop.
        QVERIFY(sameIcon(button(tile, "play")->icon(), QStyle::SP_MediaPause, &tile));
        QVERIFY(sameIcon(button(tile, "reload")->icon(), QStyle::SP_BrowserReload, &tile));
        QVERIFY(sameIcon(button(tile, "volumeButton")->icon(), QStyle::SP_MediaVolume, &tile));
        QVERIFY(sameIcon(button(tile, "stop")->icon(), QStyle::SP_DialogCancelButton, &tile));
        QCOMPARE(button(tile, "danmuButton")->text(), QStringLiteral("弹"));
        QCOMPARE(button(tile, "play")->size(), QSize(30, 30));
        QCOMPARE(button(tile, "play")->styleSheet(), QStringLiteral("background-color:#00000000"));
        // The slider starts at the top of its range, not at the session's volume of 40.
        QCOMPARE(slider(tile)->sliderPosition(), 99); // the toolkit's range ends at 99
        QCOMPARE(slider(tile)->styleSheet(), QStringLiteral("background-color:#00000000"));

        // The overlay starts hidden, dressed as the tile's settings entry says (opacity 50:
        // alpha 126).
        QVERIFY(overlay(tile));
        QVERIFY(overlay(tile)->isHidden());
        QCOMPARE(overlay(tile)->textBrowser->styleSheet(), QStringLiteral("background-color:#7e000000"));

        // The player is bound to the video surface, and nothing else happened.
        QCOMPARE(live.record->calls, QStringList {"bindWindow"});
        // The one call the player saw binds it to the surface's native window id.
        QCOMPARE(live.record->window, surface(tile)->winId());
        // Building a tile makes no room info or play address request.
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 0);
        QCOMPARE(live.requests(LiveRoomFixture::kPlayUrlPath), 0);
    }

    void floatingWindow()
    {
        // A floating window: id 9, window title base "悬浮窗", size 1280 by 720, and the floating
        // windows' own overlay entry since none is passed.
        VideoWidget tile(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        QVERIFY(tile.isFloating());
        QVERIFY(tile.isWindow());
        // Floating windows number from id 8: id 9 is window 1 and id 17 below is window 9, while
        // the top label still counts from id 0 (窗口10).
        QCOMPARE(tile.windowTitle(), QStringLiteral("悬浮窗 1"));
        QCOMPARE(tile.size(), QSize(1280, 720));
        const Qt::WindowFlags flags = tile.windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        // The grid tile's gray border style is not given to a floating window.
        QVERIFY(tile.styleSheet().isEmpty());
        QCOMPARE(topLabel(tile)->text(), QStringLiteral("    窗口10  未定义的直播间"));

        // Its overlay follows the floating windows' own entry: opacity 20 (alpha 50), 30 % of
        // the width by 70 % of the height, both panes, shown, the three opening brackets.
        QCOMPARE(overlay(tile)->textBrowser->styleSheet(), QStringLiteral("background-color:#32000000"));
        QCOMPARE(overlay(tile)->size(), QSize(int(1280 * 0.3), int(720 * 0.7))); // truncated: 384 × 503
        QVERIFY(!overlay(tile)->textBrowser->isHidden());
        QVERIFY(!overlay(tile)->transBrowser->isHidden());
        tile.show();
        // Unlike a grid tile, whose overlay is left alone when shown, restoring the floating
        // window brings its overlay up.
        tile.windowRestored();
        QVERIFY(overlay(tile)->isVisible());
        // startStream and setMedia together start a stream, which opens the comment connection for
        // room 21000.
        QVERIFY(live.startStream(tile.session()));
        tile.session().setMedia(live.cacheFile(9));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        // Three comments begin with one of the opening brackets and go to the translation pane in
        // the order sent, one per line; "d" has none and goes to the comment pane.
        for (const QString& comment : {"【a", "[b", "{c", "d"})
            QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), comment));
        QTRY_VERIFY(danmakuPane(tile).contains(QStringLiteral("d")));
        QTRY_COMPARE(translationPane(tile), QStringLiteral("【a\n[b\n{c"));

        // Id 17 gives window 9 and top label 窗口18, by the same two numberings as above.
        VideoWidget last(17, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        QCOMPARE(last.windowTitle(), QStringLiteral("悬浮窗 9"));
        QCOMPARE(topLabel(last)->text(), QStringLiteral("    窗口18  未定义的直播间"));
    }

    void topLabelText_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // In each row the whole label is at most 20 characters. With id 0 the prefix "    窗口1  "
        // takes 9, leaving 11 of the title (up to A); with id 17 the prefix takes 10, leaving 10.
        QTest::newRow("15 characters, tile 1")
            << 0 << QStringLiteral("一二三四五六七八九十ABCDE") << QStringLiteral("    窗口1  一二三四五六七八九十A");
        QTest::newRow("short") << 4 << QStringLiteral("hi") << QStringLiteral("    窗口5  hi");
        QTest::newRow("floating window") << 17 << QStringLiteral("abcdefghijkl")
                                         << QStringLiteral("    窗口18  abcdefghij");
        // The emoji counts as one character although it takes two UTF-16 units: 10 digits plus the
        // emoji make the 11 left after the prefix.
        QTest::newRow("emoji is one character")
            << 0 << QStringLiteral("0123456789😀xyz") << QStringLiteral("    窗口1  0123456789😀");
        // The title's own %1 and %2 come out unchanged, not filled in.
        QTest::newRow("placeholders stay text") << 0 << QStringLiteral("%1 %2") << QStringLiteral("    窗口1  %1 %2");
    }

    void topLabelText()
    {
        QFETCH(int, id);
        QFETCH(QString, title);
        QFETCH(QString, expected);
        // topLabelText is static and needs no tile.
        QCOMPARE(VideoWidget::topLabelText(id, title), expected);
    }

    // The labels show what the session learnt of its room, the empty tile's texts once it
    // was stopped, and the window's new number after a swap.
    void labelsFollowTheSession()
    {
        // The first value is the live status: 0 gives the "（未开播）" prefix in the title label below,
        // while status 1 in later tests shows the streamer's name alone.
        live.answerRoom(0, QStringLiteral("一二三四五六七八九十ABCDE"), QStringLiteral("主播"));
        VideoWidget tile(2, 30, live.cache.path());
        QSignalSpy changed(&tile, &VideoWidget::labelsChanged);
        // takeRoom alone is enough here to send the room info request.
        tile.session().takeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        // Tile id 2 reads as 窗口3, and the 15-character title is cut to 11 as in topLabelText.
        QCOMPARE(topLabel(tile)->text(), QStringLiteral("    窗口3  一二三四五六七八九十A"));
        QCOMPARE(titleLabel(tile)->text(), QStringLiteral("（未开播）主播"));
        // The whole answer raised labelsChanged once.
        QCOMPARE(changed.count(), 1);

        // takeId renumbers the label but raises no labelsChanged: the count only reaches 2 after
        // the stop below.
        tile.takeId(5);
        QCOMPARE(tile.id(), 5);
        QCOMPARE(topLabel(tile)->text(), QStringLiteral("    窗口6  一二三四五六七八九十A"));

        tile.session().mediaStop();
        QCOMPARE(topLabel(tile)->text(), QStringLiteral("    窗口6  未定义的直播间"));
        QCOMPARE(titleLabel(tile)->text(), QStringLiteral("未定义"));
        QCOMPARE(changed.count(), 2);
    }

    // When the service gives less than the tile asked, the top label names what it gave; the
    // room's next run that gives what was asked takes the name away again.
    void topLabelNamesTheQualityReceived_data()
    {
        QTest::addColumn<QByteArray>("given"); // the play address answer's current_qn, "" for none
        QTest::addColumn<QString>("label");
        // Code 250 has a name and is shown by it; 180 has none and is shown as its number in
        // brackets; 400 equals the code asked for and no code given add nothing.
        QTest::newRow("less than asked") << QByteArray("250") << QStringLiteral("    窗口1  [超清] title");
        QTest::newRow("unnamed code") << QByteArray("180") << QStringLiteral("    窗口1  [180] title");
        QTest::newRow("what was asked") << QByteArray("400") << QStringLiteral("    窗口1  title");
        QTest::newRow("not told") << QByteArray() << QStringLiteral("    窗口1  title");
    }

    void topLabelNamesTheQualityReceived()
    {
        QFETCH(QByteArray, given);
        QFETCH(QString, label);
        // The classic play address alone, which names the quality it gives.
        service::Endpoints endpoints = service::Endpoints::current();
        const service::Endpoints before = endpoints;
        endpoints.protocol = QStringLiteral("classic");
        service::Endpoints::setCurrent(endpoints);
        // QCOMPARE and QTRY_COMPARE return from the test on failure, so the guard puts the earlier
        // endpoints back on every exit path.
        const auto restore = qScopeGuard([before] { service::Endpoints::setCurrent(before); });
        // The fixture's own play address answer is used as the base; current_qn is set only when
        // the row gives one.
        nlohmann::ordered_json answer = nlohmann::ordered_json::parse(live.playAnswer().toStdString());
        if (!given.isEmpty())
            answer["data"]["current_qn"] = given.toInt();
        live.server.setAnswer(LiveRoomFixture::kPlayUrlPath, {200, QByteArray::fromStdString(answer.dump()), false});

        VideoWidget tile(0, 30, live.cache.path());
        // The tile asks for code 400, so any other current_qn is a lower quality than asked.
        tile.session().takeQuality(service::Quality::ofCode(400));
        QVERIFY(live.startStream(tile.session()));
        QTRY_COMPARE_WITH_TIMEOUT(topLabel(tile)->text(), label, 10000);
        // And it stays so: the label changes once at most.
        QTest::qWait(300);
        QCOMPARE(topLabel(tile)->text(), label);

        // The next run gives what was asked.
        answer["data"]["current_qn"] = 400;
        live.server.setAnswer(LiveRoomFixture::kPlayUrlPath, {200, QByteArray::fromStdString(answer.dump()), false});
        // Reloading fetches the play address again, now answered with 400, and the tag goes away.
        tile.session().mediaReload();
        QTRY_COMPARE_WITH_TIMEOUT(topLabel(tile)->text(), QStringLiteral("    窗口1  title"), 10000);
        // Stops the stream before the scope guard restores the endpoints.
        tile.session().mediaStop();
    }

    void titlesAreShownAsText()
    {
        // Both texts hold markup; status 1 leaves the title label showing the streamer's name
        // without a prefix.
        live.answerRoom(1, QStringLiteral("<b>x</b>"), QStringLiteral("<img src=a>"));
        VideoWidget tile(0, 30, live.cache.path());
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        // placeRoom only sets the room; setTitle is what asks the host for the room info.
        tile.session().setTitle();
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        // Plain text format shows the tags as written instead of rendering them.
        QCOMPARE(topLabel(tile)->textFormat(), Qt::PlainText);
        QCOMPARE(titleLabel(tile)->textFormat(), Qt::PlainText);
        QCOMPARE(topLabel(tile)->text(), QStringLiteral("    窗口1  <b>x</b>"));
        QCOMPARE(titleLabel(tile)->text(), QStringLiteral("<img src=a>"));
    }

    // The play and sound buttons and the slider show what the session tells, whoever asked.
    void controlsFollowTheSession()
    {
        VideoWidget tile(0, 30, live.cache.path());
        RoomSession& session = tile.session();
        // The play button shows the action it would take: pausing shows the play icon, playing
        // shows pause.
        session.mediaPlay(player::PlayCommand::Pause);
        QVERIFY(sameIcon(button(tile, "play")->icon(), QStyle::SP_MediaPlay, &tile));
        session.mediaPlay(player::PlayCommand::Play);
        QVERIFY(sameIcon(button(tile, "play")->icon(), QStyle::SP_MediaPause, &tile));
        session.mediaStop();
        QVERIFY(sameIcon(button(tile, "play")->icon(), QStyle::SP_MediaPlay, &tile));
        QVERIFY(live.startStream(session));
        session.setMedia(live.cacheFile(0));
        // Starting a stream after a stop brings the pause icon back.
        QVERIFY(sameIcon(button(tile, "play")->icon(), QStyle::SP_MediaPause, &tile));

        session.mediaMute(player::Sound::Muted);
        QVERIFY(sameIcon(button(tile, "volumeButton")->icon(), QStyle::SP_MediaVolumeMuted, &tile));
        session.mediaMute(player::Sound::On, false);
        QVERIFY(sameIcon(button(tile, "volumeButton")->icon(), QStyle::SP_MediaVolume, &tile));
        // The stored settings carry the muted sound and volume 70; both reach the controls at
        // once.
        session.takeStoredSettings({player::Sound::Muted, 70, service::Quality::ofCode(250), 0, true});
        QVERIFY(sameIcon(button(tile, "volumeButton")->icon(), QStyle::SP_MediaVolumeMuted, &tile));
        QCOMPARE(slider(tile)->sliderPosition(), 70);

        session.takeVolume(33);
        QCOMPARE(slider(tile)->sliderPosition(), 33);
        // A volume of 100 is still shown at 99, the top of the slider.
        session.setVolume(100);
        QCOMPARE(slider(tile)->sliderPosition(), 99); // the toolkit's range ends at 99
    }

    void buttonsDriveTheSession()
    {
        VideoWidget tile(1, 30, live.cache.path());
        tile.show();
        // The control frame starts hidden, so it is shown for the clicks to land on its buttons.
        controlFrame(tile)->show();
        // The recorder reports playing, so the first click on play pauses.
        live.record->state = player::Playback::State::Playing;
        live.record->calls.clear();
        QTest::mouseClick(button(tile, "play"), Qt::LeftButton);
        QCOMPARE(live.record->calls, QStringList {"pause"});
        QVERIFY(tile.session().isPaused());
        QTest::mouseClick(button(tile, "play"), Qt::LeftButton);
        QCOMPARE(live.record->calls.last(), QStringLiteral("play"));
        QVERIFY(!tile.session().isPaused());

        QSignalSpy muted(&tile.session(), &RoomSession::mutedChanged);
        QTest::mouseClick(button(tile, "volumeButton"), Qt::LeftButton);
        QCOMPARE(muted.count(), 1);
        // The first argument is the tile's id, 1, as volumeChanged below carries 0 for tile 0.
        QCOMPARE(muted.at(0), (QVariantList {1, 1}));
        QVERIFY(tile.session().isMuted());

        // With a room placed, reload asks the room info once and leaves the session loading.
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        QTest::mouseClick(button(tile, "reload"), Qt::LeftButton);
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath, {"room_id=21000"}), 1);
        QCOMPARE(tile.session().state(), RoomSession::State::Loading);

        QSignalSpy deleted(&tile.session(), &RoomSession::deleteMedia);
        // Stop deletes the media once, clears the room and returns the session to Empty.
        QTest::mouseClick(button(tile, "stop"), Qt::LeftButton);
        QCOMPARE(deleted.count(), 1);
        QVERIFY(tile.session().roomId().isNone());
        QCOMPARE(tile.session().state(), RoomSession::State::Empty);
    }

    void sliderDrivesVolume()
    {
        VideoWidget tile(0, 30, live.cache.path());
        controlFrame(tile)->show();
        // With the slider 100 px wide, a press at x 40 sets volume 40, and the session passes it
        // to the player and emits one volumeChanged for tile 0.
        slider(tile)->resize(100, 20);
        QSignalSpy told(&tile.session(), &RoomSession::volumeChanged);
        QTest::mousePress(slider(tile), Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QCOMPARE(tile.session().volume(), 40);
        QCOMPARE(live.record->volume, 40);
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0), (QVariantList {0, 40}));
    }

    // The playback watchdog reloads a stalled live tile only while the tile is on screen.
    void watchdogFollowsTheTilesVisibility_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("shown") << false;
        QTest::newRow("hidden") << true;
    }

    void watchdogFollowsTheTilesVisibility()
    {
        QFETCH(bool, hidden);
        VideoWidget tile(0, 30, live.cache.path());
        tile.show();
        // In the hidden row the tile is shown first and then hidden, so it has been on screen
        // before.
        if (hidden)
            tile.hide();
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("21000")));
        tile.session().setTitle();
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        // The fixture's default room answer is live (status 1), which the watchdog needs in order
        // to act.
        QCOMPARE(tile.session().liveStatus(), 1);
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        // The log is cleared so only requests made by the watchdog are counted.
        live.server.log.clear();
        // The recorder now reports no playback, so the check sees a stalled stream.
        live.record->playing = false;
        tile.session().checkPlayStatus();
        if (!hidden)
            QTRY_COMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), 1);
        QTRY_VERIFY(service::WaitQueue::gui().idle());
        QCOMPARE(live.requests(LiveRoomFixture::kRoomInfoPath), hidden ? 0 : 1);
    }

    void danmuButtonTogglesTheOverlay()
    {
        danmaku::TextSetting entry;
        // The entry starts with the overlay off, so the first click turns it on.
        entry.shown = false;
        VideoWidget tile(0, 30, live.cache.path(), false, QString(), QSize(), entry);
        tile.show();
        // Showing the tile leaves its overlay alone: the main window decides.
        QVERIFY(!overlay(tile)->isVisible());
        QSignalSpy changed(&tile, &VideoWidget::overlaySettingChanged);
        button(tile, "danmuButton")->click();
        QVERIFY(overlay(tile)->isVisible());
        QVERIFY(tile.overlaySetting().shown);
        QCOMPARE(changed.count(), 1);
        // The signal carries the new setting, with its shown flag as the overlay now stands.
        QVERIFY(changed.last().at(0).value<danmaku::TextSetting>().shown);
        button(tile, "danmuButton")->click();
        QVERIFY(!overlay(tile)->isVisible());
        QVERIFY(!tile.overlaySetting().shown);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!changed.last().at(0).value<danmaku::TextSetting>().shown);
    }

    // The player draws into the video surface, bound again whenever a stream starts; and a
    // new stream brings the overlay back to the surface's corner.
    void streamStartsOnTheSurface()
    {
        VideoWidget tile(0, 30, live.cache.path());
        tile.resize(640, 360);
        tile.show();
        // Once shown, the overlay is placed at the surface's top-left corner.
        QTRY_COMPARE(overlay(tile)->pos(), tile.surfaceTopLeft());
        // The placement looks once more, finds the overlay in place and ends.
        QTest::qWait(300);
        const QPoint moved = tile.surfaceTopLeft() + QPoint(100, 80);
        // Moving the overlay by hand and seeing it stay proves the placement has finished.
        overlay(tile)->move(moved);
        QTest::qWait(300);
        QCOMPARE(overlay(tile)->pos(), moved);

        QVERIFY(live.startStream(tile.session()));
        live.record->calls.clear();
        // The window id is cleared so the check below sees it set again by the new stream.
        live.record->window = 0;
        tile.session().setMedia(live.cacheFile(0));
        // Binding to the surface is the first thing the player is told for the new stream.
        QCOMPARE(live.record->calls.first(), QStringLiteral("bindWindow"));
        QCOMPARE(live.record->window, surface(tile)->winId());
        QTRY_COMPARE(overlay(tile)->pos(), tile.surfaceTopLeft());
    }

    // Each comment lands once in its pane, however many streams began; one that holds a
    // filter word goes to the translation pane and is told as a translation of the room.
    void commentsReachTheOverlayOnce()
    {
        live.answerRoom(1, QStringLiteral("t"), QStringLiteral("主播"));
        danmaku::TextSetting entry {true, 20, 2, 6, 0, QStringLiteral("【")};
        VideoWidget tile(4, 30, live.cache.path(), false, QString(), QSize(), entry);
        QSignalSpy translations(&tile, &VideoWidget::translation);
        QVERIFY(live.startStream(tile.session()));
        tile.session().setMedia(live.cacheFile(4));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        // The same room again must not open a second comment connection.
        tile.session().setMedia(live.cacheFile(4)); // a second stream must not bring comments twice
        QCOMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);

        QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), QStringLiteral("hello there")));
        QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), QStringLiteral("【translation】")));
        QTRY_COMPARE(translationPane(tile).count(QStringLiteral("【translation】")), 1);
        QTRY_COMPARE(danmakuPane(tile).count(QStringLiteral("hello there")), 1);
        QVERIFY(!danmakuPane(tile).contains(QStringLiteral("【translation】")));
        QCOMPARE(translations.count(), 1);
        // The translation carries tile id 4, room 21000, the streamer's name from the room answer,
        // and the comment itself.
        QCOMPARE(translations.at(0), (QVariantList {4, "21000", "主播", "【translation】"}));
        // A short wait lets any duplicate arrive before the counts are checked again.
        QTest::qWait(200);
        QCOMPARE(danmakuPane(tile).count(QStringLiteral("hello there")), 1);
        QCOMPARE(translations.count(), 1);
        // The comment service saw one join for the room however many streams began.
        QCOMPARE(live.danmaku.joins, QStringList {"21000"});
    }

    // A translation still on its way from the room the tile showed before names that room and
    // its streamer, not the room the tile took since.
    void translationNamesTheRoomItCameFrom()
    {
        live.answerRoom(1, QStringLiteral("old"), QStringLiteral("旧主播"));
        VideoWidget tile(2, 30, live.cache.path());
        QVERIFY(live.startStream(tile.session()));
        tile.session().setMedia(live.cacheFile(2));
        QTRY_COMPARE(live.danmaku.openConnections(QStringLiteral("21000")), 1);
        QSignalSpy translations(&tile, &VideoWidget::translation);

        live.answerRoom(1, QStringLiteral("new"), QStringLiteral("新主播"));
        // The tile now takes room 22, whose answer is live with a new streamer.
        QVERIFY(live.startStream(tile.session(), QStringLiteral("22")));
        QCOMPARE(titleLabel(tile)->text(), QStringLiteral("新主播"));
        // The comment comes on the connection of the old room, 21000.
        QVERIFY(live.danmaku.sendComment(QStringLiteral("21000"), QStringLiteral("【late】")));
        QTRY_COMPARE(translations.count(), 1);
        QCOMPARE(translations.at(0), (QVariantList {2, "21000", "旧主播", "【late】"}));
    }

    void hoverShowsLabelsAndControls()
    {
        VideoWidget tile(0, 30, live.cache.path());
        QEvent enter(QEvent::Enter);
        // Enter and Leave are sent straight to the tile; the hover token and both labels follow
        // them without the tile being shown.
        QApplication::sendEvent(&tile, &enter);
        QVERIFY(tile.hoverToken());
        QVERIFY(labelsShown(tile));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tile, &leave);
        QVERIFY(!tile.hoverToken());
        QVERIFY(labelsHidden(tile));
    }

    // The main window tells every tile which widget the pointer is over: crossings into
    // libVLC's own window never reach the tile, so this is how it learns of them.
    void trackPointer_data()
    {
        QTest::addColumn<QString>("under");
        QTest::addColumn<bool>("over");
        QTest::newRow("the tile") << "tile" << true;
        QTest::newRow("its video surface") << "videoFrame" << true;
        QTest::newRow("a button of its controls") << "stop" << true;
        QTest::newRow("another widget") << "other" << false;
        QTest::newRow("none of ours") << "" << false;
    }

    void trackPointer()
    {
        QFETCH(QString, under);
        QFETCH(bool, over);
        QWidget window;
        auto* tile = new VideoWidget(
            0, 30, live.cache.path(), false, QString(), QSize(), danmaku::TextSetting::floatingWindow(), &window);
        auto* other = new QWidget(&window);
        other->setObjectName(QStringLiteral("other"));
        window.show();
        const QWidget* target = nullptr;
        if (under == QLatin1String("tile"))
            target = tile;
        else if (under == QLatin1String("other"))
            target = other;
        else if (!under.isEmpty())
            target = tile->findChild<QWidget*>(under);
        // Makes sure each named child was found; only the empty row leaves no target.
        QCOMPARE(target == nullptr, under.isEmpty());

        tile->trackPointer(target);
        QCOMPARE(tile->hoverToken(), over);
        QCOMPARE(labelsShown(*tile), over);
        QCOMPARE(labelsHidden(*tile), !over);

        // And from a tile the pointer is over, the same widget tells whether it left.
        tile->trackPointer(surface(*tile));
        QVERIFY(labelsShown(*tile));
        tile->trackPointer(target);
        QCOMPARE(tile->hoverToken(), over);
        QCOMPARE(labelsShown(*tile), over);
    }

    // A pointer resting inside the tile after the idle timer hid the labels does not bring
    // them back: only entering again does.
    void restingPointerLeavesLabelsHidden()
    {
        VideoWidget tile(0, 30, live.cache.path());
        tile.show();
        tile.trackPointer(surface(tile));
        QVERIFY(labelsShown(tile));
        // Hiding the labels leaves the hover token in place.
        tile.hideLabels();
        QVERIFY(labelsHidden(tile));
        tile.trackPointer(surface(tile));
        QVERIFY(labelsHidden(tile));
        QVERIFY(tile.hoverToken());
        // A null widget means the pointer is over none of ours, which clears the token.
        tile.trackPointer(nullptr);
        QVERIFY(!tile.hoverToken());
        // Entering again with the token cleared brings the labels back.
        tile.trackPointer(surface(tile));
        QVERIFY(labelsShown(tile));
    }

    // A press alone starts no drag (a drag begun on the press swallowed the second click of a
    // double click on a busy machine); moving the held button the usual distance does, once.
    void videoFrameSignals()
    {
        player::VideoFrame frame;
        frame.resize(200, 200);
        QSignalSpy right(&frame, &player::VideoFrame::rightClicked);
        QSignalSpy drag(&frame, &player::VideoFrame::dragStarted);
        QSignalSpy twice(&frame, &player::VideoFrame::doubleClicked);
        // Sends a move with the given buttons held, the button state the drag check reads.
        const auto moveHeld = [&frame](const QPoint& to, Qt::MouseButtons held) {
            QMouseEvent move(QEvent::MouseMove, to, frame.mapToGlobal(to), Qt::NoButton, held, Qt::NoModifier);
            QApplication::sendEvent(&frame, &move);
        };
        const QPoint start(20, 20);
        // Two pixels past the platform's drag distance along x.
        const QPoint far = start + QPoint(QApplication::startDragDistance() + 2, 0);

        QTest::mousePress(&frame, Qt::RightButton, Qt::NoModifier, start);
        QCOMPARE(right.count(), 1);

        QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseDClick(&frame, Qt::LeftButton, Qt::NoModifier, start);
        QCOMPARE(twice.count(), 1);
        QCOMPARE(drag.count(), 0);

        QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, start);
        // One pixel is under the drag distance, so no drag starts.
        moveHeld(start + QPoint(1, 0), Qt::LeftButton);
        QCOMPARE(drag.count(), 0);
        moveHeld(far, Qt::LeftButton);
        // A further move while the drag is under way starts no second one.
        moveHeld(far + QPoint(10, 10), Qt::LeftButton);
        QCOMPARE(drag.count(), 1);
        QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, far);

        // Moving without the button held, or after it was let go, drags nothing.
        QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, start);
        // After the release, even a far move with no button held starts nothing.
        moveHeld(far, Qt::NoButton);
        QCOMPARE(drag.count(), 1);
    }

    void pushButton()
    {
        // The button is fixed at 30 by 30 with a transparent background.
        widgets::PushButton withText(QIcon(), QStringLiteral("弹"));
        QCOMPARE(withText.text(), QStringLiteral("弹"));
        QCOMPARE(withText.size(), QSize(30, 30));
        QCOMPARE(withText.minimumSize(), QSize(30, 30));
        QCOMPARE(withText.maximumSize(), QSize(30, 30));
        QCOMPARE(withText.styleSheet(), QStringLiteral("background-color:#00000000"));
        const QIcon icon = withText.style()->standardIcon(QStyle::SP_MediaPlay);
        // Given both an icon and text, the button keeps the icon and drops the text.
        widgets::PushButton both(icon, QStringLiteral("text"));
        QVERIFY(!both.icon().isNull());
        QVERIFY(both.text().isEmpty());
    }

private:
    LiveRoomFixture live;
};

QTEST_MAIN(TestVideoWidget)
#include "test_video_widget.moc"
