/*
 * Qt Test suite for TranslationFeed, the window that gathers the translation lines the tiles'
 * overlays route to it. initTestCase starts a LiveSim serving the three live rooms of kScenario
 * and points the endpoints at it. It also gives every RoomSession a RecordingPlayback and switches
 * Prompts to recording mode. init gives each test a fresh temporary folder holding utils and
 * cache, and drains recorded messages. Tests either build a whole MainWindow from a settings file
 * in that folder, or a lone TranslationFeed bound to a TranslationFeedSetting they own; they then
 * add lines and compare what is shown, after flushPending, with each line's leading arrival time
 * stripped.
 */
#include "app/MainWindow.h"
#include "app/SettingsFile.h"
#include "app/TileGrid.h"
#include "app/TranslationFeed.h"
#include "danmaku/OverlayController.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextOpation.h"
#include "player/RecordingPlayback.h"
#include "player/RoomSession.h"
#include "player/VideoWidget.h"
#include "support/LiveSim.h"
#include "widgets/Prompts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QtTest>

using app::MainWindow;
using app::SettingsFile;
using app::SettingsRecord;
using app::TranslationFeed;
using app::TranslationFeedSetting;
using Json = SettingsRecord::Json;
using player::VideoWidget;

namespace {

// Three rooms, all live. The second name holds an ampersand, which a check box's text must show
// doubled ("Beta && Co") because Qt reads a single one as a mnemonic marker.
const char* const kScenario = R"({"rooms": [
    {"roomId": 1001, "uid": 1, "uname": "Alpha", "title": "alpha live", "liveStatus": 1},
    {"roomId": 1002, "uid": 2, "uname": "Beta & Co", "title": "beta live", "liveStatus": 1},
    {"roomId": 1003, "uid": 3, "uname": "Gamma", "title": "gamma live", "liveStatus": 1}
]})";

// A line of the feed without its time of arrival.
QString withoutTime(const QString& line)
{
    // Matches a leading "hh:mm:ss" plus two spaces; being static, the pattern is built once for
    // every call.
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    const QRegularExpressionMatch match = time.match(line);
    // A line lacking the stamp is kept but prefixed "(no time) ", so a comparison fails visibly
    // instead of passing. For example, "12:00:01  x" gives "x", while "x" gives "(no time) x".
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("(no time) ") + line;
}

QStringList withoutTimes(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        out << withoutTime(line);
    return out;
}

// Lines wait in a queue for the next batch; flushing first makes the shown lines include every
// addTranslation made so far.
QStringList shown(TranslationFeed& feed)
{
    feed.flushPending();
    return withoutTimes(feed.shownLines());
}

// Boxes are named room1 to room18 after tile id plus one. This collects each existing box in
// number order, not creation order, tagging unchecked ones " (off)"; a missing box simply drops
// out.
QStringList boxTexts(const TranslationFeed& feed)
{
    QStringList texts;
    for (int k = 1; k <= 18; ++k)
        if (auto* box = feed.findChild<QCheckBox*>(QStringLiteral("room%1").arg(k)))
            texts << box->text() + (box->isChecked() ? QString() : QStringLiteral(" (off)"));
    return texts;
}

} // namespace

class TestTranslationFeed : public QObject
{
    Q_OBJECT
private:
    // Created once for the whole run and shared by every window test.
    std::unique_ptr<LiveSim> sim;
    // Replaced by init before each test, so settings and saved files never carry over; the
    // replaced QTemporaryDir deletes its directory.
    std::unique_ptr<QTemporaryDir> folder;

    // The settings folder handed to both MainWindow and SettingsFile.
    QString utils() const { return folder->filePath(QStringLiteral("utils")); }

private slots:
    void initTestCase()
    {
        sim = std::make_unique<LiveSim>(kScenario);
        // If the simulator fails to start, this fails initTestCase with its error, and Qt Test
        // then runs none of the tests.
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
        sim->useEndpoints();
        // Each session gets a RecordingPlayback with a Record of its own instead of real playback.
        player::RoomSession::setPlaybackFactory(
            [] { return std::make_unique<RecordingPlayback>(std::make_shared<RecordingPlayback::Record>()); });
        // Prompts records messages rather than showing dialogs; tests read them back with
        // takeShownMessages.
        widgets::Prompts::setRecording(true);
    }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QDir(folder->path()).mkpath(QStringLiteral("utils"));
        QDir(folder->path()).mkpath(QStringLiteral("cache"));
        // Drops messages left by the previous test.
        widgets::Prompts::takeShownMessages();
    }

    // What the overlays route to their translation panes reaches the window, with the
    // tile's number and streamer, by each tile's own filter words; floating windows too.
    void routingPerTileAndFilterWords()
    {
        // Starts from default settings and fills three of the nine grid slots; "0" leaves a slot
        // empty.
        Json record = SettingsRecord::fresh().toJson();
        record["player"] = Json::parse(R"(["1001", "1002", "1003", "0", "0", "0", "0", "0", "0"])");
        // Only the second tile's filter words change. Below, that tile then routes "#B1" and "a 译
        // b" but not "【not for tile two】", while tiles one and three keep filters that pass lines
        // opening with 【, { or [.
        record["danmu"][1][5] = "# 译";
        // The record must be written where SettingsFile reads main settings before the window is
        // built, since the window loads it on construction.
        QFile file(SettingsFile(utils()).mainPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SettingsFile::text(record));
        file.close();

        MainWindow window(folder->filePath(QStringLiteral("cache")), utils());
        TranslationFeed* feed = window.translationFeed();
        QVERIFY(feed);
        // The feed starts hidden and has no parent, making it a top-level window of its own.
        QVERIFY(!feed->isVisible());
        QVERIFY(!feed->parent());
        QCOMPARE(feed->windowTitle(), QStringLiteral("同传汇总"));
        app::TileGrid* tiles = window.tiles();
        // Tiles fetch their rooms asynchronously; this waits up to 20 s for the third tile to have
        // its streamer's name.
        QTRY_COMPARE_WITH_TIMEOUT(tiles->tile(2)->session().uname(), QStringLiteral("Gamma"), 20000);
        // One box per grid tile that has a room, labelled by tile number and name, with the
        // ampersand doubled.
        QTRY_COMPARE(boxTexts(*feed),
            (QStringList {
                QStringLiteral("窗口1 Alpha"), QStringLiteral("窗口2 Beta && Co"), QStringLiteral("窗口3 Gamma")}));

        // A comment of the tile's room, as its danmaku connection hands it to the tile.
        auto say = [&](VideoWidget* tile, const char* text) {
            // Emits the session's comment signal directly, with room id text, streamer name and
            // text, as the danmaku connection would.
            emit tile->session().comment(
                tile->session().roomId().text(), tile->session().uname(), QString::fromUtf8(text));
        };
        say(tiles->tile(0), "【A1】");
        say(tiles->tile(0), "plain comment");
        say(tiles->tile(1), "【not for tile two】");
        say(tiles->tile(1), "#B1");
        say(tiles->tile(2), "{C1}");
        say(tiles->tile(1), "a 译 b");
        say(tiles->tile(2), "[C2]");
        // Each line is tile number (index plus one), two spaces, name, two spaces, text. Lines
        // keep arrival order across tiles, and the "plain comment" and "【not for tile two】" lines
        // are absent.
        QCOMPARE(shown(*feed),
            (QStringList {QStringLiteral("窗口1  Alpha  【A1】"), QStringLiteral("窗口2  Beta & Co  #B1"),
                QStringLiteral("窗口3  Gamma  {C1}"), QStringLiteral("窗口2  Beta & Co  a 译 b"),
                QStringLiteral("窗口3  Gamma  [C2]")}));

        // The settings window's filter words take effect at once.
        tiles->tile(0)->findChild<danmaku::TextBrowser*>()->optionWidget->translateFitler->setText(QStringLiteral("!"));
        // With the first tile's filter now "!", "【A2】" is no longer routed but "!A3" is; mid(5)
        // skips the five earlier lines.
        say(tiles->tile(0), "【A2】");
        say(tiles->tile(0), "!A3");
        QCOMPARE(shown(*feed).mid(5), QStringList {QStringLiteral("窗口1  Alpha  !A3")});

        // A floating window playing a room adds its lines under its own number; what the
        // paused grid tile it came from also routes for that room is listed once.
        tiles->popWindow(2, service::RoomId::fromText(QStringLiteral("1003")), service::Quality::ofCode(80), false);
        // Floating windows are numbered after the nine grid slots, so floating window 2 is
        // labelled 12.
        VideoWidget* floating = tiles->floatingWindow(2);
        QTRY_COMPARE_WITH_TIMEOUT(floating->session().uname(), QStringLiteral("Gamma"), 20000);
        // Both the floating window and grid tile 3 play room 1003, and each text is listed once.
        // "【F1】" is labelled 12 because the floating window sent it first; "【G1】" is labelled 3
        // because the grid tile did.
        say(floating, "【F1】");
        say(tiles->tile(2), "【F1】");
        say(tiles->tile(2), "【G1】");
        say(floating, "【G1】");
        QCOMPARE(shown(*feed).mid(6),
            (QStringList {QStringLiteral("窗口12  Gamma  【F1】"), QStringLiteral("窗口3  Gamma  【G1】")}));

        // Every tile that feeds the window has a check box: the floating window too, and a
        // grid tile outside the layout that was given a room.
        QTRY_COMPARE(boxTexts(*feed),
            (QStringList {QStringLiteral("窗口1 Alpha"), QStringLiteral("窗口2 Beta && Co"),
                QStringLiteral("窗口3 Gamma"), QStringLiteral("窗口12 Gamma")}));
        // Slot 6 lies outside the three-tile layout yet gets box 7 for room 1001, which tile 1
        // already plays: boxes are per tile, not per room.
        tiles->addCoverToPlayer(6, QStringLiteral("1001"));
        QTRY_COMPARE(boxTexts(*feed),
            (QStringList {QStringLiteral("窗口1 Alpha"), QStringLiteral("窗口2 Beta && Co"),
                QStringLiteral("窗口3 Gamma"), QStringLiteral("窗口7 Alpha"), QStringLiteral("窗口12 Gamma")}));

        // A tile that is emptied loses its check box.
        tiles->tile(1)->session().mediaStop();
        // Stopping the second tile's media removes its box at once; a plain QCOMPARE is used, not
        // a retrying one.
        QCOMPARE(boxTexts(*feed),
            (QStringList {QStringLiteral("窗口1 Alpha"), QStringLiteral("窗口3 Gamma"), QStringLiteral("窗口7 Alpha"),
                QStringLiteral("窗口12 Gamma")}));

        window.openTranslationFeed();
        QVERIFY(feed->isVisible());
        // Closing the main window hides the feed too, even though the feed has no parent.
        window.close();
        QVERIFY(!feed->isVisible());
    }

    void keyTAndSettingsEntryOpenTheWindow()
    {
        MainWindow window(folder->filePath(QStringLiteral("cache")), utils());
        TranslationFeed* feed = window.translationFeed();
        // The settings menu is found by object name; its entry is matched by exact text, including
        // the "(T)" hint.
        auto* menu = window.findChild<QMenu*>(QStringLiteral("optionMenu"));
        QVERIFY(menu);
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("同传汇总(T)"))
                entry = action;
        }
        QVERIFY(entry);
        entry->trigger();
        QVERIFY(feed->isVisible());
        feed->close();

        // T on the main window opens the feed as well.
        QTest::keyClick(&window, Qt::Key_T);
        QVERIFY(feed->isVisible());
        feed->close();

        // Keys reach a floating window while it is active; T there is not one of its keys.
        QTest::keyClick(window.tiles()->floatingWindow(0), Qt::Key_T);
        QVERIFY(!feed->isVisible());
        // Shift with T on a grid tile still opens the feed, which stays parentless.
        QTest::keyClick(window.tiles()->tile(3), Qt::Key_T, Qt::ShiftModifier);
        QVERIFY(feed->isVisible());
        QVERIFY(!feed->parent());
    }

    void capDropsOldestInBatches()
    {
        TranslationFeedSetting setting;
        TranslationFeed feed(setting);
        // One line past the cap.
        const int total = danmaku::TranslationLog::kMaxLines + 1;
        for (int k = 0; k < total; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("【%1").arg(k));
        const QStringList lines = shown(feed);
        QCOMPARE(lines.size(), total - danmaku::TranslationLog::kTrimLines);
        QCOMPARE(lines.first(), QStringLiteral("窗口1  n  【%1").arg(danmaku::TranslationLog::kTrimLines));
        QCOMPARE(lines.last(), QStringLiteral("窗口1  n  【%1").arg(total - 1));
        // The text widget's block count is checked against the shown lines, so the widget is
        // trimmed along with the list of lines.
        QCOMPARE(feed.findChild<QPlainTextEdit*>(QStringLiteral("lines"))->document()->blockCount(), lines.size());
    }

    void capAlsoDropsLinesStillWaiting()
    {
        TranslationFeedSetting setting;
        TranslationFeed feed(setting);
        // All but the first wait for the batch: the cap must take them from the queue too.
        for (int k = 0; k < 2 * danmaku::TranslationLog::kMaxLines; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("【%1").arg(k));
        // Nearly all of these lines are still queued, so the cap has to count and drop queued
        // lines too; after the flush, the widget, the log and the last index must all agree.
        const QStringList lines = shown(feed);
        QCOMPARE(lines.size(), feed.log().size());
        QCOMPARE(lines.last(), QStringLiteral("窗口1  n  【%1").arg(2 * danmaku::TranslationLog::kMaxLines - 1));
        QCOMPARE(withoutTimes(feed.log().shownLines()), lines);
    }

    void checkBoxesHideAndShowRooms()
    {
        TranslationFeedSetting setting;
        // Room "3" starts hidden, so its box starts unchecked and its lines are not shown.
        setting.hiddenRooms = QStringList {QStringLiteral("3")};
        TranslationFeed feed(setting);
        QSignalSpy changed(&feed, &TranslationFeed::settingChanged);
        // Each entry is tile id, room id and name; tiles 1 and 5 share room "2".
        feed.setRooms({{0, QStringLiteral("1"), QStringLiteral("甲")}, {1, QStringLiteral("2"), QStringLiteral("乙")},
            {4, QStringLiteral("3"), QStringLiteral("丙")}, {5, QStringLiteral("2"), QStringLiteral("乙")}});
        QCOMPARE(boxTexts(feed),
            (QStringList {QStringLiteral("窗口1 甲"), QStringLiteral("窗口2 乙"), QStringLiteral("窗口5 丙 (off)"),
                QStringLiteral("窗口6 乙")}));
        feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("【a"));
        feed.addTranslation(1, QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("【b"));
        feed.addTranslation(4, QStringLiteral("3"), QStringLiteral("丙"), QStringLiteral("【c"));
        feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("【d"));
        // The "【c" line from hidden room 3 is held, not dropped: it reappears once room 3 is shown
        // again.
        QCOMPARE(shown(feed),
            (QStringList {
                QStringLiteral("窗口1  甲  【a"), QStringLiteral("窗口2  乙  【b"), QStringLiteral("窗口1  甲  【d")}));

        // Unchecking one box hides its room for every tile playing it and unchecks that room's
        // other boxes.
        feed.findChild<QCheckBox*>(QStringLiteral("room2"))->click();
        QVERIFY(!feed.findChild<QCheckBox*>(QStringLiteral("room6"))->isChecked()); // the same room
        QCOMPARE(shown(feed), (QStringList {QStringLiteral("窗口1  甲  【a"), QStringLiteral("窗口1  甲  【d")}));
        // The room is appended to the caller's setting, after the already hidden "3", and
        // settingChanged fires once per click.
        QCOMPARE(setting.hiddenRooms, (QStringList {QStringLiteral("3"), QStringLiteral("2")}));
        QCOMPARE(changed.count(), 1);

        feed.findChild<QCheckBox*>(QStringLiteral("room5"))->click();
        feed.findChild<QCheckBox*>(QStringLiteral("room6"))->click();
        // Showing rooms 3 and 2 again restores "【b" and "【c" in their original places, so hiding
        // only filters lines.
        QCOMPARE(shown(feed),
            (QStringList {QStringLiteral("窗口1  甲  【a"), QStringLiteral("窗口2  乙  【b"),
                QStringLiteral("窗口5  丙  【c"), QStringLiteral("窗口1  甲  【d")}));
        QVERIFY(setting.hiddenRooms.isEmpty());
        QCOMPARE(changed.count(), 3);

        // "清空" empties the list; new lines come after.
        feed.findChild<QPushButton*>(QStringLiteral("clearButton"))->click();
        // After the clear button nothing is shown, and the next line starts the list afresh.
        QVERIFY(shown(feed).isEmpty());
        feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("【e"));
        QCOMPARE(shown(feed), QStringList {QStringLiteral("窗口1  甲  【e")});
    }

    // The list holds 5000 lines; the line that passes that takes the oldest 1000 with it,
    // at once. Counted in the window, in plain numbers.
    void capInLines_data()
    {
        // Columns are the number of lines added, the number expected on show, and the index of the
        // oldest shown line.
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("shownCount");
        QTest::addColumn<int>("oldest");
        QTest::newRow("one") << 1 << 1 << 0;
        QTest::newRow("one under the cap") << 4999 << 4999 << 0;
        QTest::newRow("at the cap") << 5000 << 5000 << 0;
        QTest::newRow("one past the cap") << 5001 << 4001 << 1000;
        QTest::newRow("two past the cap") << 5002 << 4002 << 1000;
        QTest::newRow("at the cap again") << 6000 << 5000 << 1000;
        QTest::newRow("past it again") << 6001 << 4001 << 2000;
    }
    void capInLines()
    {
        QFETCH(int, added);
        QFETCH(int, shownCount);
        QFETCH(int, oldest);
        TranslationFeedSetting setting;
        TranslationFeed feed(setting);
        for (int k = 0; k < added; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("【%1").arg(k));
        const QStringList lines = shown(feed);
        QCOMPARE(lines.size(), shownCount);
        QCOMPARE(lines.first(), QStringLiteral("窗口1  n  【%1").arg(oldest));
        QCOMPARE(lines.last(), QStringLiteral("窗口1  n  【%1").arg(added - 1));
        // The widget's blocks and the log must match the shown count, so no part keeps lines the
        // others dropped.
        QCOMPARE(feed.findChild<QPlainTextEdit*>(QStringLiteral("lines"))->document()->blockCount(), shownCount);
        QCOMPARE(feed.log().size(), shownCount);
    }

    // Grid tiles 0-8 and floating windows 9-17 all feed the window: each gets a box, and with
    // all eighteen showing rooms of long names the window still fits a 1280-pixel screen.
    void boxForEverySourceAndTheWindowFits_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::newRow("long names") << 40;
        QTest::newRow("very long names") << 400;
    }
    void boxForEverySourceAndTheWindowFits()
    {
        QFETCH(int, nameLength);
        // Nine grid tiles (ids 0 to 8) plus nine floating windows (ids 9 to 17).
        constexpr int kSources = 18;
        auto roomOf = [](int tileId) { return QString::number(2001 + tileId); };
        auto nameOf = [nameLength](int tileId) {
            // Each name is the streamer number followed by a repeated filler character, cut to
            // exactly nameLength characters.
            return (QStringLiteral("主播%1号").arg(tileId + 1) + QString(nameLength, QChar(0x540D))).left(nameLength);
        };
        TranslationFeedSetting setting;
        setting.geometry = QRect(0, 0, 1280, 700);
        TranslationFeed feed(setting);
        QVector<TranslationFeed::Room> sources;
        for (int tileId = 0; tileId < kSources; ++tileId)
            sources.append({tileId, roomOf(tileId), nameOf(tileId)});
        feed.setRooms(sources);
        // Even with 400-character names, the minimum width must not exceed 1280; on failure the
        // message prints the actual width.
        QVERIFY2(feed.minimumSizeHint().width() <= 1280, qPrintable(QString::number(feed.minimumSizeHint().width())));
        feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        QCOMPARE(feed.width(), 1280);

        QStringList all;
        for (int tileId = 0; tileId < kSources; ++tileId) {
            const QString text = QStringLiteral("【line of source %1").arg(tileId + 1);
            feed.addTranslation(tileId, roomOf(tileId), nameOf(tileId), text);
            all << QStringLiteral("窗口%1  %2  %3").arg(tileId + 1).arg(nameOf(tileId), text);
        }
        QCOMPARE(shown(feed), all);

        for (int tileId = 0; tileId < kSources; ++tileId) {
            auto* box = feed.findChild<QCheckBox*>(QStringLiteral("room%1").arg(tileId + 1));
            QVERIFY2(box, qPrintable(QStringLiteral("no box for tile %1").arg(tileId)));
            QVERIFY(box->isVisible());
            // Each box's rectangle, mapped into the feed's coordinates, must lie wholly inside the
            // window.
            const QRect place(box->mapTo(&feed, QPoint(0, 0)), box->size());
            QVERIFY2(feed.rect().contains(place),
                qPrintable(QStringLiteral("box %1 at %2,%3 %4x%5")
                               .arg(tileId + 1)
                               .arg(place.x())
                               .arg(place.y())
                               .arg(place.width())
                               .arg(place.height())));
            // The box text may shorten the name but must start with the tile label; the tooltip,
            // stripped of HTML, carries the full label and name.
            QVERIFY2(box->text().startsWith(QStringLiteral("窗口%1 ").arg(tileId + 1)), qPrintable(box->text()));
            // The whole name on hover.
            QCOMPARE(QTextDocumentFragment::fromHtml(box->toolTip()).toPlainText(),
                QStringLiteral("窗口%1 %2").arg(tileId + 1).arg(nameOf(tileId)));
            QVERIFY(box->isChecked());

            // Toggling a box removes exactly that source's line from the shown list, and toggling
            // back restores it in place.
            box->click();
            QStringList others = all;
            others.removeAt(tileId);
            QCOMPARE(shown(feed), others);
            box->click();
            QCOMPARE(shown(feed), all);
        }
    }

    void saveWritesShownLinesAsUtf8()
    {
        TranslationFeedSetting setting;
        TranslationFeed feed(setting);
        // Text that looks like HTML is kept literally in the saved line.
        feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("【同传】<b>你好</b>"));
        feed.addTranslation(1, QStringLiteral("2"), QStringLiteral("乙"), QStringLiteral("【hidden"));
        // Tile id 10 is labelled 11. The embedded newline becomes a space, so the line stays a
        // single line in the file.
        feed.addTranslation(10, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("[两\n行] 😀"));
        setting.hiddenRooms = QStringList {QStringLiteral("2")};
        // applySetting re-reads the edited setting, hiding room 2's line before the save.
        feed.applySetting();

        const QString path = folder->filePath(QStringLiteral("feed.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // An older, longer file; comparing the whole content proves the save replaces it entirely
        // rather than leaving its tail behind.
        old.write("an older file, longer than what replaces it\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
        old.close();
        // The next file dialog answers with this path.
        widgets::Prompts::setNextFileName(path);
        feed.findChild<QPushButton*>(QStringLiteral("saveButton"))->click();

        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // Only the shown lines are written, each with its time stamp and a newline, in order, with
        // nothing before or after.
        const QRegularExpression expected(
            QString::fromUtf8("^\\d\\d:\\d\\d:\\d\\d  窗口1  甲  【同传】<b>你好</b>\n\\d\\d:\\d\\d:\\d\\d  窗口11  甲 "
                              " \\[两 行\\] 😀\n$"));
        QVERIFY2(expected.match(QString::fromUtf8(bytes)).hasMatch(), bytes.constData());
        QVERIFY(bytes.contains("\xe3\x80\x90")); // 【 in UTF-8
        // Split on newlines, the file equals shownLines with the times kept.
        QCOMPARE(QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts), feed.shownLines());
        QVERIFY(widgets::Prompts::takeShownMessages().isEmpty());
        // On success no message is shown, and only feed.txt is left in the folder.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList {QStringLiteral("feed.txt")});

        // Cancelling the dialog writes nothing.
        widgets::Prompts::setNextFileName(QString());
        // An empty name stands for a cancelled dialog, and the file stays byte-for-byte the same.
        feed.saveLines();
        QVERIFY(saved.seek(0));
        QCOMPARE(saved.readAll(), bytes);
    }

    void failedSaveIsToldAndKeepsNothingHalfWritten()
    {
        TranslationFeedSetting setting;
        TranslationFeed feed(setting);
        feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("甲"), QStringLiteral("【a"));
        // The "missing" directory does not exist, so the write fails.
        const QString path = folder->filePath(QStringLiteral("missing/feed.txt"));
        widgets::Prompts::setNextFileName(path);
        feed.saveLines();
        QVERIFY(!QFile::exists(path));
        // The failure is reported as one message naming the path, and no file is created.
        QCOMPARE(widgets::Prompts::takeShownMessages(), QStringList {QStringLiteral("保存失败: ") + path});
    }

    void followsNewestUnlessScrolledUp()
    {
        TranslationFeedSetting setting;
        // A small window, so 200 lines overflow it and the scroll bar gets a range.
        setting.geometry = QRect(10, 10, 400, 240);
        TranslationFeed feed(setting);
        feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        QScrollBar* bar = feed.findChild<QPlainTextEdit*>(QStringLiteral("lines"))->verticalScrollBar();
        for (int k = 0; k < 200; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("【%1").arg(k));
        feed.flushPending();
        QVERIFY(bar->maximum() > 0);
        // A retrying compare, because the scroll to the newest line may land after layout.
        QTRY_COMPARE(bar->value(), bar->maximum());

        bar->setValue(10);
        for (int k = 0; k < 50; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("【more %1").arg(k));
        feed.flushPending();
        // A reader scrolled up stays where they are while new lines arrive.
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), QStringLiteral("【last"));
        feed.flushPending();
        // Back at the bottom, following the newest line resumes.
        QCOMPARE(bar->value(), bar->maximum());
    }

    void readingOlderLinesStaysInPlaceWhileTheOldestGo()
    {
        TranslationFeedSetting setting;
        setting.geometry = QRect(10, 10, 400, 240);
        TranslationFeed feed(setting);
        feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        auto* list = feed.findChild<QPlainTextEdit*>(QStringLiteral("lines"));
        // Some lines are long enough to wrap.
        auto text
            = [](int k) { return QStringLiteral("【%1").arg(k) + (k % 3 ? QString() : QString(80, QLatin1Char('x'))); };
        const int total = danmaku::TranslationLog::kMaxLines;
        for (int k = 0; k < total; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), text(k));
        feed.flushPending();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        // The block under the top-left corner is the line the reader is looking at.
        const QString topLine = list->cursorForPosition(QPoint(2, 2)).block().text();
        QVERIFY(!topLine.isEmpty());
        for (int k = total; k < total + 10; ++k)
            feed.addTranslation(0, QStringLiteral("1"), QStringLiteral("n"), text(k));
        feed.flushPending();
        // Ten lines past the cap trigger one trim of the oldest kTrimLines.
        QCOMPARE(feed.log().size(), total + 10 - danmaku::TranslationLog::kTrimLines);
        // The same block is still at the top, so the scroll position is shifted by the height of
        // the removed lines.
        QCOMPARE(list->cursorForPosition(QPoint(2, 2)).block().text(), topLine);
    }

    void placeAndSizeFollowTheSetting()
    {
        TranslationFeedSetting setting;
        setting.geometry = QRect(30, 40, 500, 300);
        TranslationFeed feed(setting);
        // The setting's geometry is applied at construction, before the window is shown.
        QCOMPARE(feed.pos(), QPoint(30, 40));
        QCOMPARE(feed.size(), QSize(500, 300));
        feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        feed.resize(520, 330);
        feed.move(50, 60);
        // Moving and resizing write the new geometry back into the caller's setting.
        QCOMPARE(setting.geometry, QRect(50, 60, 520, 330));

        // A size too small to use, and a place on no screen, are not taken as they are.
        setting.geometry = QRect(-100000, -100000, 3, 3);
        feed.applySetting();
        // A tiny size is raised to at least 200 by 100, and the off-screen place is ignored,
        // keeping the previous position.
        QVERIFY(feed.width() >= 200 && feed.height() >= 100);
        QCOMPARE(feed.pos(), QPoint(50, 60));
    }
};

// Builds the application object and runs every private slot as a test; the moc include is needed
// because this Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTranslationFeed)
#include "test_translation_feed.moc"
