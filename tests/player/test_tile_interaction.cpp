// What a user does to a tile with the mouse and the keyboard: drops, the tile menu and its
// effects, the keys, the double-click, and the cache export.
#include "LiveRoomFixture.h"

#include "danmaku/TextBrowser.h"
#include "player/DropPayload.h"
#include "player/ExportTip.h"
#include "player/RoomSession.h"
#include "player/VideoFrame.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"
#include "widgets/Prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using player::RoomSession;
using player::VideoWidget;

namespace {

// Drives a VideoWidget the way a user would: synthetic drag events, the right-click menu,
// middle-button double-clicks, key presses and the cache export. It runs against a LiveRoomFixture
// that answers room queries, counts requests and records player calls. Each case builds its own
// tile and checks emitted signals, session state, player calls and server requests. init resets
// the fixture and drains the recorded prompts and browser calls, so every count starts at zero.
// The menu is driven by a zero-delay timer that inspects and triggers the popup while the right
// press is still inside the menu's event loop. kRoomPage is the room-page base that initTestCase
// installs and roomPageEntry swaps out.
const QString kRoomPage = QStringLiteral("http://127.0.0.1:9/room");

// Counts the requests the fixture logged on the room-info path whose parts include room_id=roomID.
// Tests use it to prove that loading a room made exactly one lookup.
int roomInfoRequests(const LiveRoomFixture& live, const QString& roomID)
{
    return live.requests(LiveRoomFixture::kRoomInfoPath, {QStringLiteral("room_id=") + roomID});
}

// Found by object name, so renaming that child of VideoWidget breaks every drag, menu and
// double-click test.
player::VideoFrame* surface(const VideoWidget& tile)
{
    return tile.findChild<player::VideoFrame*>(QStringLiteral("videoFrame"));
}

// findChild without a name returns the first TextBrowser found, so these helpers assume a tile
// holds a single overlay.
danmaku::TextBrowser* overlay(const VideoWidget& tile)
{
    return tile.findChild<danmaku::TextBrowser*>();
}

// Reads the comment browser after flushPending. drop treats an empty result as the pane having
// been cleared by a room that was taken.
QString danmakuPane(const VideoWidget& tile)
{
    overlay(tile)->flushPending();
    return overlay(tile)->textBrowser->toPlainText();
}

// Same as danmakuPane, but for the translation browser of the same overlay.
QString translationPane(const VideoWidget& tile)
{
    overlay(tile)->flushPending();
    return overlay(tile)->transBrowser->toPlainText();
}

// The export tip of the one tile alive: a window of its own.
player::ExportTip* exportTip()
{
    // Scans every top-level widget. It returns null both when no tip exists and when more than one
    // does, so QVERIFY(exportTip()) also proves that only one tip is alive.
    player::ExportTip* found = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* tip = qobject_cast<player::ExportTip*>(window)) {
            // A second tip makes the result ambiguous, so the search stops at once.
            if (found)
                return nullptr;
            found = tip;
        }
    }
    return found;
}

// What became of a drag that was offered: whether its entry, its move and its drop were
// taken.
struct Offer
{
    // Each flag is the event's accepted state after sendEvent. Because the event is ignored first,
    // true means the receiver accepted it.
    bool entered = false;
    bool moved = false;
    bool dropped = false;
};

// Offers a drag of enteringText to target and lets it go there with droppedText, as the
// toolkit does: the move and the drop go to the widget that took the entry, and a drag whose
// entry nobody took is dropped nowhere. A drag carries one text from entry to drop; tests give
// another at the drop only to see the drop judge for itself.
Offer offer(QWidget* target, const QString& enteringText, const QString& droppedText)
{
    // Only a null string skips setText. An empty but non-null string still sets an empty text
    // entry, so the "no text" row of drop_data differs from a drag with no text at all.
    QMimeData entering;
    if (!enteringText.isNull())
        entering.setText(enteringText);
    // A separate MIME object lets the drop carry a different text from the entry and the move.
    QMimeData dropped;
    if (!droppedText.isNull())
        dropped.setText(droppedText);
    Offer result;
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, &entering, Qt::LeftButton, Qt::NoModifier);
    // ignore() before sending makes isAccepted() report only the receiver's decision, whatever
    // default the constructor left.
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    result.entered = enter.isAccepted();
    QDragMoveEvent move(QPoint(12, 12), Qt::MoveAction, &entering, Qt::LeftButton, Qt::NoModifier);
    move.ignore();
    QApplication::sendEvent(target, &move);
    result.moved = move.isAccepted();
    // The drop reads its own data, not the entering one, so a receiver that cached the entry's
    // text would show up here.
    QDropEvent drop(QPointF(12, 12), Qt::MoveAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    result.dropped = drop.isAccepted();
    return result;
}

// The common case: one text from entry to drop, as a real drag has.
Offer offer(QWidget* target, const QString& text)
{
    return offer(target, text, text);
}

// Matches the whole action text, so submenu titles must be passed with their trailing marker. The
// first match wins, and the result is null when there is none.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Separators are actions with empty text, so they would appear here as empty strings and break the
// exact list comparisons in menuEntries.
QStringList entryTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

bool isCheckMark(const QIcon& icon, const QWidget* widget)
{
    // Compares 16-pixel renderings with the widget's style icon SP_DialogApplyButton. A null icon
    // is never a mark, whatever the style draws.
    return !icon.isNull()
        && icon.pixmap(16).toImage()
        == widget->style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16).toImage();
}

// The entries of a submenu that carry the check mark.
QStringList marked(const QMenu* menu, const QString& submenuTitle)
{
    // Entries without an icon are left out. An unmarked submenu therefore yields an empty list,
    // which join turns into the empty string expected in the "values outside the entries" row.
    QStringList texts;
    const QAction* sub = entry(menu, submenuTitle);
    if (!sub || !sub->menu())
        return {QStringLiteral("no submenu %1").arg(submenuTitle)};
    for (const QAction* action : sub->menu()->actions()) {
        // An icon that is not the check mark is reported by name rather than skipped, so a stray
        // icon also fails the comparison.
        if (isCheckMark(action->icon(), menu))
            texts << action->text();
        else if (!action->icon().isNull())
            texts << QStringLiteral("another icon on %1").arg(action->text());
    }
    return texts;
}

// Right-presses the tile's video surface, hands the menu that opens to look, then chooses
// the entry at path (a submenu title, then its entry; empty: close without a choice).
// Returns whether a menu opened.
bool useMenu(VideoWidget& tile, const QStringList& path, const std::function<void(QMenu*)>& look = {})
{
    // Written only from the timer's lambda. It can become true only if the timer fired during
    // mousePress, that is, inside the menu's own loop.
    bool opened = false;
    // The timer lives on this frame and is only needed until mousePress returns.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Only the top-level context menu is open at this point, so the active popup is the outer
        // menu and not a submenu.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Set before look runs, so a menu that opened counts even if look or the path finds
        // nothing.
        opened = true;
        if (look)
            look(menu);
        QAction* chosen = nullptr;
        const QMenu* level = menu;
        // Each step searches the submenu of the previous match. For {title, "40%"}, the first step
        // finds the submenu action and the second finds "40%" inside it. A miss at any step leaves
        // chosen null for the rest of the walk, so nothing is triggered.
        for (const QString& text : path) {
            chosen = level ? entry(level, text) : nullptr;
            level = chosen ? chosen->menu() : nullptr;
        }
        // The menu closes before the chosen entry acts, as when it is clicked.
        QPointer<QAction> keep = chosen;
        // Hiding first ends the menu's event loop, so the entry then acts as it would after a
        // click.
        menu->hide();
        // The QPointer is null if hiding the menu deleted the action, and then nothing is
        // triggered.
        if (keep && !path.isEmpty())
            keep->trigger();
    });
    // A zero interval fires on the first pass of whichever event loop runs next, which is the one
    // the right press opens.
    timer.start(0);
    // Returns only after the menu has closed, so callers can check effects right after useMenu.
    QTest::mousePress(surface(tile), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    return opened;
}

// Catches the addresses handed to the desktop's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address the handler received since init cleared it, in the order received.
    QList<QUrl> opened;
public slots:
    // This must be a slot because setUrlHandler invokes it by the name "open".
    void open(const QUrl& url) { opened << url; }
};

} // namespace

// QtTest runs each private slot as a case, in declaration order, and calls init before each one.
// The fixture and the catcher live as long as this object, which is why init clears them.
class TestTileInteraction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The fixture's temporary cache folder must exist, because every tile is built on its
        // path.
        QVERIFY(live.cache.isValid());
        live.install(kRoomPage);
        // Each scheme in kCaughtSchemes, file and javascript included, is routed to the catcher.
        // That way roomPageEntry sees whether such an address was opened, and no real browser is
        // started.
        for (const char* scheme : kCaughtSchemes)
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
        // Prompts then record messages and file questions instead of blocking on dialogs. Tests
        // read them back with takeShownMessages and takeFileQuestions.
        widgets::Prompts::setRecording(true);
    }

    void cleanupTestCase()
    {
        // Handlers are removed before the catcher is destroyed with this object, so no later URL
        // reaches a dead receiver.
        for (const char* scheme : kCaughtSchemes)
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void init()
    {
        // If the fixture cannot reset, every count checked later would carry over from the
        // previous case.
        QVERIFY(live.reset());
        // A room that is not live: a reload asks about it and starts nothing.
        live.answerRoom(0, QStringLiteral("t"), QStringLiteral("n"));
        // Clears the catcher and the prompt queues, so that each case counts only its own calls.
        browser.opened.clear();
        widgets::Prompts::takeShownMessages();
        widgets::Prompts::takeFileQuestions();
    }

    // Each row names the drag text, the receiving tile's id and the expected outcome. exchangeFrom
    // and exchangeRoom describe the exchangeMedia signal, if any.
    void drop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tileID");
        QTest::addColumn<bool>("takes");
        QTest::addColumn<QString>("takenRoom");
        QTest::addColumn<int>("exchangeFrom"); // -1: no exchange asked for
        QTest::addColumn<QString>("exchangeRoom");

        // The room is read from the text after "roomID:", up to the next colon. So "drag of
        // roomID:21:and more" loads 21, and "roomID:" loads an empty room.
        QTest::newRow("a card's room") << "roomID:21" << 3 << true << "21" << -1 << "";
        QTest::newRow("other words before roomID") << "drag of roomID:21:and more" << 3 << true << "21" << -1 << "";
        QTest::newRow("roomID with nothing after its colon") << "roomID:" << 3 << true << "" << -1 << "";
        QTest::newRow("roomID without a colon") << "roomID21" << 3 << false << "" << -1 << "";
        // When both markers are present, the room reading wins: the text after "roomID:" is taken,
        // and no exchange is offered.
        QTest::newRow("both words: the room wins") << "exchange:5:roomID" << 3 << true << "5" << -1 << "";
        // Tile 2 receives a drag from tile 5 showing room 777. exchangeMedia carries (5, 777, 2,
        // 555), and 555 is the room that drop() places on the receiving tile.
        QTest::newRow("another tile") << "exchange:5:777" << 2 << false << "" << 5 << "777";
        QTest::newRow("a floating window") << "exchange:9:777" << 2 << false << "" << 9 << "777";
        QTest::newRow("a tile without a room") << "exchange:4:0" << 2 << false << "" << 4 << "0";
        // The marker may sit anywhere in the first colon field. "my exchange:5:777" is still an
        // exchange from tile 5.
        QTest::newRow("the word inside the first field") << "my exchange:5:777" << 2 << false << "" << 5 << "777";
        // A source id equal to the receiving tile's id is the tile's own drag, so it is neither
        // taken nor exchanged.
        QTest::newRow("own tile") << "exchange:5:777" << 5 << false << "" << -1 << "";
        // Only exactly three fields with an integer id form an exchange. Here and in the rows
        // below, the drag is refused and nothing is emitted.
        QTest::newRow("two fields") << "exchange:5" << 2 << false << "" << -1 << "";
        QTest::newRow("four fields") << "exchange:5:777:1" << 2 << false << "" << -1 << "";
        QTest::newRow("no colon") << "exchange5777" << 2 << false << "" << -1 << "";
        QTest::newRow("tile id not a number") << "exchange:five:777" << 2 << false << "" << -1 << "";
        QTest::newRow("tile id with a fraction") << "exchange:5.5:777" << 2 << false << "" << -1 << "";
        QTest::newRow("neither word") << "room:21" << 2 << false << "" << -1 << "";
        QTest::newRow("no text") << "" << 2 << false << "" << -1 << "";
    }

    // A drag onto the video surface: the tile takes the room of a card or offers an exchange
    // to another tile, and takes the drag only then; any other text it refuses, so that the
    // program it came from keeps what it offered.
    void drop()
    {
        QFETCH(QString, text);
        QFETCH(int, tileID);
        QFETCH(bool, takes);
        QFETCH(QString, takenRoom);
        QFETCH(int, exchangeFrom);
        QFETCH(QString, exchangeRoom);

        // Each row builds its own tile, so the room and panes set below are the only state that a
        // drop can change.
        VideoWidget tile(tileID, 30, live.cache.path());
        // Room 555 is what a refused drag must leave in place, and what an exchange reports as
        // this tile's room.
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("555")));
        // Both panes get text, so the test can see that a taken room clears them and that anything
        // else keeps them.
        overlay(tile)->appendDanmaku(QStringLiteral("a comment"));
        overlay(tile)->appendTranslation(QStringLiteral("【a translation"));
        QSignalSpy added(&tile, &VideoWidget::addMedia);
        QSignalSpy exchanged(&tile, &VideoWidget::exchangeMedia);

        const Offer result = offer(surface(tile), text);

        // Entry, move and drop are accepted exactly when the drag loads a room or offers an
        // exchange. Exchange rows have takes false but are still accepted.
        const bool used = takes || exchangeFrom >= 0;
        QCOMPARE(result.entered, used);
        QCOMPARE(result.moved, used);
        QCOMPARE(result.dropped, used);
        if (takes) {
            QCOMPARE(tile.session().roomId().text(), takenRoom);
            QCOMPARE(added.count(), 1);
            QCOMPARE(added.first().at(0).toInt(), tileID);
            // The signal's room is compared with fromText of the expected text, empty included, so
            // an empty room is still sent.
            QCOMPARE(added.first().at(1).value<service::RoomId>(), service::RoomId::fromText(takenRoom));
            // An empty room makes no room-info request, so waiting for the answer is skipped.
            if (!takenRoom.isEmpty()) {
                QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
                QCOMPARE(roomInfoRequests(live, takenRoom), 1);
            }
            QVERIFY(danmakuPane(tile).isEmpty());
            QVERIFY(translationPane(tile).isEmpty());
        } else {
            QCOMPARE(tile.session().roomId().text(), QStringLiteral("555"));
            QCOMPARE(added.count(), 0);
            // Refused and exchanged drags reach the server with no request at all.
            QVERIFY(live.server.log.isEmpty());
            QVERIFY(!danmakuPane(tile).isEmpty());
            QVERIFY(!translationPane(tile).isEmpty());
        }
        if (exchangeFrom >= 0) {
            QCOMPARE(exchanged.count(), 1);
            // The arguments come in this order: source tile, source room, receiving tile,
            // receiving room.
            const QVariantList exchange = exchanged.first();
            QCOMPARE(exchange.at(0).toInt(), exchangeFrom);
            QCOMPARE(exchange.at(1).value<service::RoomId>(), service::RoomId::fromText(exchangeRoom));
            QCOMPARE(exchange.at(2).toInt(), tileID);
            QCOMPARE(exchange.at(3).value<service::RoomId>(), service::RoomId::fromText(QStringLiteral("555")));
        } else {
            QCOMPARE(exchanged.count(), 0);
        }
    }

    // Drags that reach the tile itself are judged as those that reach its video surface, and
    // one that carries no text at all is refused as well.
    void dragsTheTileDoesNotUseAreRefused_data()
    {
        QTest::addColumn<bool>("onSurface");
        QTest::addColumn<bool>("picture"); // a picture without text instead of the text
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        // The same rows run against the tile itself and against its video surface. Both targets
        // must judge drags alike.
        for (const bool onSurface : {false, true}) {
            const char* where = onSurface ? "video surface" : "tile";
            QTest::addRow("%s: a card's room", where) << onSurface << false << "roomID:21" << true;
            QTest::addRow("%s: another tile", where) << onSurface << false << "exchange:5:777" << true;
            // Tile 0 showing room 555 would produce exactly this text, so the tile refuses its own
            // drag.
            QTest::addRow("%s: its own drag", where) << onSurface << false << "exchange:0:555" << false;
            QTest::addRow("%s: some text", where) << onSurface << false << "hello" << false;
            QTest::addRow("%s: a picture", where) << onSurface << true << "" << false;
        }
    }

    void dragsTheTileDoesNotUseAreRefused()
    {
        QFETCH(bool, onSurface);
        QFETCH(bool, picture);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        VideoWidget tile(0, 30, live.cache.path());
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("555")));
        QWidget* target = onSurface ? static_cast<QWidget*>(surface(tile)) : &tile;
        QMimeData data;
        // A PNG entry with no text entry, so the judgement cannot rely on any text.
        if (picture)
            data.setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
        else
            data.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(target, &enter);
        QCOMPARE(enter.isAccepted(), taken);
        QDragMoveEvent move(QPoint(6, 6), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        move.ignore();
        QApplication::sendEvent(target, &move);
        QCOMPARE(move.isAccepted(), taken);
        // The drag leaves again: nothing was dropped.
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        // Neither entry nor move loads anything. Only a drop may change the room.
        QCOMPARE(tile.session().roomId().text(), QStringLiteral("555"));
    }

    // The drop judges its own text too: a drop it does not use is refused even after an entry
    // it took.
    void dropTheTileDoesNotUseIsRefused_data()
    {
        QTest::addColumn<QString>("droppedText");
        QTest::newRow("some text") << "hello";
        QTest::newRow("its own drag") << "exchange:0:555";
        // A null QString makes offer set no text on the drop at all.
        QTest::newRow("no text") << QString();
    }

    void dropTheTileDoesNotUseIsRefused()
    {
        QFETCH(QString, droppedText);
        VideoWidget tile(0, 30, live.cache.path());
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("555")));
        QSignalSpy added(&tile, &VideoWidget::addMedia);
        QSignalSpy exchanged(&tile, &VideoWidget::exchangeMedia);
        // The entry carries a valid room, so it is accepted. The drop's different text must still
        // be judged and refused.
        const Offer result = offer(surface(tile), QStringLiteral("roomID:21"), droppedText);
        QVERIFY(result.entered);
        // A refused drop leaves both signals silent and the room unchanged.
        QVERIFY(!result.dropped);
        QCOMPARE(added.count(), 0);
        QCOMPARE(exchanged.count(), 0);
        QCOMPARE(tile.session().roomId().text(), QStringLiteral("555"));
    }

    // A tile's own drag text is read back as the exchange it offers.
    void dragText()
    {
        // The writers and readBackText must agree, because the tile's own drags are parsed by the
        // same reader.
        QCOMPARE(player::exchangeDropText(5, QStringLiteral("777")), QStringLiteral("exchange:5:777"));
        QCOMPARE(player::roomDropText(QStringLiteral("21")), QStringLiteral("roomID:21"));
        // Room "0" still parses as an exchange. Whether to use it is left to the receiving tile,
        // as the "a tile without a room" row of drop_data shows.
        const player::DropRequest request = player::readDropText(player::exchangeDropText(0, QStringLiteral("0")));
        QCOMPARE(request.kind, player::DropRequest::Kind::Exchange);
        QCOMPARE(request.sourceID, 0);
        QCOMPARE(request.roomID, QStringLiteral("0"));
    }

    void menuEntries_data()
    {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<QStringList>("entries");
        // Order matters: the menu's top-level entries are compared as a list. A grid tile adds one
        // entry, and a floating window adds three.
        const QStringList common {"导出视频缓存", "打开直播间", "选择画质 ►", "选择音效 ►", "音量增大 ►"};
        QTest::newRow("grid tile") << false << common + QStringList {"悬浮窗播放"};
        QTest::newRow("floating window") << true << common + QStringList {"调节透明度 ►", "全屏", "退出"};
    }

    void menuEntries()
    {
        QFETCH(bool, floating);
        QFETCH(QStringList, entries);
        // Id 9 with floating true builds a floating window. The title and the 1280 × 720 size are
        // used only for that kind of tile.
        VideoWidget tile(floating ? 9 : 0, 30, live.cache.path(), floating, QStringLiteral("悬浮窗"), QSize(1280, 720));
        QStringList seen;
        QMap<QString, QStringList> submenus;
        // An empty path closes the menu without a choice, after look has recorded it.
        QVERIFY(useMenu(tile, {}, [&](QMenu* menu) {
            seen = entryTexts(menu);
            // Only entries with a submenu are recorded, keyed by their full title, marker
            // included.
            for (const QAction* action : menu->actions())
                if (action->menu())
                    submenus.insert(action->text(), entryTexts(action->menu()));
        }));
        QCOMPARE(seen, entries);
        QCOMPARE(submenus.value("选择画质 ►"), (QStringList {"自动", "原画", "蓝光", "超清", "流畅"}));
        QCOMPARE(submenus.value("选择音效 ►"), (QStringList {"原始音效", "杜比音效"}));
        QCOMPARE(submenus.value("音量增大 ►"), (QStringList {"x 0.5", "x 1.0", "x 1.5", "x 2.0", "x 3.0", "x 4.0"}));
        if (floating)
            QCOMPARE(submenus.value("调节透明度 ►"), (QStringList {"100%", "80%", "60%", "40%", "20%"}));
        else
            QVERIFY(!submenus.contains("调节透明度 ►"));
        // Closing the menu without a choice changes nothing.
        QCOMPARE(tile.session().quality(), service::kDefaultQuality);
        QCOMPARE(tile.session().state(), RoomSession::State::Empty);
        QVERIFY(live.server.log.isEmpty());
    }

    void menuMarks_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("audioChannel");
        QTest::addColumn<double>("volumeAmplify");
        QTest::addColumn<QString>("opacity"); // the opacity entry chosen before; empty: none
        QTest::addColumn<QStringList>("marks"); // quality, sound, amplification, opacity

        // The defaults row expects one mark in each submenu, opacity at 100% included, although
        // nothing was chosen.
        QTest::newRow("defaults") << 250 << 0 << 1.0 << "" << QStringList {"超清", "原始音效", "x 1.0", "100%"};
        QTest::newRow("blu-ray, Dolby, x 4, 20 %")
            << 400 << 5 << 4.0 << "20%" << QStringList {"蓝光", "杜比音效", "x 4.0", "20%"};
        QTest::newRow("original, x 0.5, 80 %")
            << 10000 << 0 << 0.5 << "80%" << QStringList {"原画", "原始音效", "x 0.5", "80%"};
        // Quality 150, channel 2 and amplification 1.2 match no entry, so those submenus show no
        // mark at all. Opacity was never chosen and still marks 100%.
        QTest::newRow("values outside the entries")
            << 150 << 2 << 1.2 << "" << QStringList {QString(), QString(), QString(), "100%"};
    }

    void menuMarks()
    {
        QFETCH(int, quality);
        QFETCH(int, audioChannel);
        QFETCH(double, volumeAmplify);
        QFETCH(QString, opacity);
        QFETCH(QStringList, marks);
        VideoWidget tile(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        // Stored settings set the quality and channel that the marks must reflect, without going
        // through the menu.
        tile.session().takeStoredSettings(
            {player::Sound::On, 30, service::Quality::ofCode(quality), audioChannel, true});
        // The amplification is set directly, so its mark comes from the session and not from an
        // earlier menu choice.
        tile.session().amplify(volumeAmplify);
        // Opacity is a window property and not a session setting, so it is chosen through the menu
        // before the marks are read.
        if (!opacity.isEmpty())
            QVERIFY(useMenu(tile, {"调节透明度 ►", opacity}));
        QStringList seen;
        QVERIFY(useMenu(tile, {}, [&](QMenu* menu) {
            // Each submenu's marks are joined with commas, so two marked entries would show as
            // "a,b" and fail the comparison.
            for (const QString& title : {"选择画质 ►", "选择音效 ►", "音量增大 ►", "调节透明度 ►"})
                seen << marked(menu, title).join(QLatin1Char(','));
        }));
        QCOMPARE(seen, marks);
    }

    // What a choice does shows in the next menu's marks.
    void choicesShowInTheNextMenu_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("mark");
        QTest::newRow("amplification") << QStringList {"音量增大 ►", "x 1.5"} << "x 1.5";
        QTest::newRow("opacity") << QStringList {"调节透明度 ►", "60%"} << "60%";
        QTest::newRow("sound") << QStringList {"选择音效 ►", "杜比音效"} << "杜比音效";
        QTest::newRow("quality") << QStringList {"选择画质 ►", "流畅"} << "流畅";
    }

    void choicesShowInTheNextMenu()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, mark);
        VideoWidget tile(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        // The first menu makes the choice. The second, opened afterwards, only reads its effect.
        QVERIFY(useMenu(tile, path));
        QStringList seen;
        // path.first() is the submenu the choice was made in. Exactly one entry there must carry
        // the mark.
        QVERIFY(useMenu(tile, {}, [&](QMenu* menu) { seen = marked(menu, path.first()); }));
        QCOMPARE(seen, QStringList {mark});
    }

    void qualityEntry()
    {
        VideoWidget tile(4, 30, live.cache.path());
        // A placed room makes the quality change reload it, which the room-info count then proves.
        tile.session().placeRoom(service::RoomId::fromText(QStringLiteral("21")));
        QSignalSpy changed(&tile.session(), &RoomSession::changeQuality);
        QVERIFY(useMenu(tile, {"选择画质 ►", "原画"}));
        QCOMPARE(changed.count(), 1);
        // The signal carries the tile's id (4) and the new quality.
        QCOMPARE(changed.first().at(0).toInt(), 4);
        QCOMPARE(changed.first().at(1).value<service::Quality>(), service::Quality::ofCode(10000));
        QCOMPARE(tile.session().quality(), service::Quality::ofCode(10000));
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        QCOMPARE(roomInfoRequests(live, "21"), 1);

        // The current quality chosen again reloads as well.
        QVERIFY(useMenu(tile, {"选择画质 ►", "原画"}));
        QCOMPARE(changed.count(), 2);
        QTRY_COMPARE(roomInfoRequests(live, "21"), 2);
    }

    void soundEntry()
    {
        VideoWidget tile(4, 30, live.cache.path());
        QSignalSpy changed(&tile.session(), &RoomSession::changeAudioChannel);
        QVERIFY(useMenu(tile, {"选择音效 ►", "杜比音效"}));
        QCOMPARE(changed.count(), 1);
        // The arguments are the tile's id (4) and the chosen channel (5).
        QCOMPARE(changed.first(), (QVariantList {4, 5}));
        QCOMPARE(tile.session().audioChannel(), 5);
        // The channel reaches the player at once, unlike the amplification below.
        QCOMPARE(live.record->calls.last(), QStringLiteral("setAudioChannel(5)"));
    }

    void amplificationEntry()
    {
        VideoWidget tile(4, 30, live.cache.path());
        // The base volume is 30 before amplification.
        tile.session().setVolume(30);
        const QStringList before = live.record->calls;
        QVERIFY(useMenu(tile, {"音量增大 ►", "x 3.0"}));
        QCOMPARE(tile.session().volumeAmplify(), 3.0);
        // Choosing an amplification makes no player call.
        QCOMPARE(live.record->calls, before); // reaches the player with the next volume
        tile.session().applyVolume();
        // 30 × 3.0 = 90 once the volume is applied.
        QCOMPARE(live.record->volume, 90);
    }

    void popOutEntry()
    {
        // Replaces init's answer, under which a reload starts nothing, before startStream runs.
        live.answerRoom(1, QStringLiteral("t"), QStringLiteral("n"));
        VideoWidget tile(2, 30, live.cache.path());
        tile.session().takeStoredSettings({player::Sound::On, 30, service::Quality::ofCode(400), 0, true});
        QVERIFY(live.startStream(tile.session(), QStringLiteral("21")));
        // The player record is marked as playing, so the pop-out has something to pause.
        live.record->state = player::Playback::State::Playing;
        live.record->playing = true;
        QSignalSpy popped(&tile, &VideoWidget::popWindow);
        QVERIFY(useMenu(tile, {"悬浮窗播放"}));
        QCOMPARE(popped.count(), 1);
        QCOMPARE(popped.first().at(0).toInt(), 2);
        QCOMPARE(popped.first().at(1).value<service::RoomId>(), service::RoomId::fromText(QStringLiteral("21")));
        QCOMPARE(popped.first().at(2).value<service::Quality>(), service::Quality::ofCode(400));
        // The last argument is false from the menu and true from a double-click (see doubleClick).
        QCOMPARE(popped.first().at(3).toBool(), false);
        QCOMPARE(live.record->calls.last(), QStringLiteral("pause"));
        QVERIFY(tile.session().isPaused());
        // The grid tile waits with its download stopped.
        QCOMPARE(tile.session().state(), RoomSession::State::Held);
        // The grid tile's stream connection closes after the pop-out, possibly later, hence the
        // retry.
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
    }

    void fullScreenEntries()
    {
        VideoWidget window(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        // The window must be shown before it can go full screen.
        window.show();
        QVERIFY(useMenu(window, {"全屏"}));
        QTRY_VERIFY(window.isFullScreen());
        QStringList entries;
        // Once the window is full screen, the menu offers the exit entry in place of the
        // full-screen one.
        QVERIFY(useMenu(window, {"退出全屏"}, [&](QMenu* menu) { entries = entryTexts(menu); }));
        QVERIFY(entries.contains("退出全屏"));
        QVERIFY(!entries.contains("全屏"));
        QTRY_VERIFY(!window.isFullScreen());
    }

    void popOut_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("from the menu") << false;
        QTest::newRow("by double-click") << true;
    }

    // A floating window shows the room it is given, at 1280 × 720 or maximised, whatever
    // state it was left in.
    void popOut()
    {
        QFETCH(bool, maximised);
        VideoWidget window(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        // The window is left full screen and then hidden, so popOut must undo a state that it did
        // not set.
        window.showFullScreen();
        QTRY_VERIFY(window.isFullScreen());
        // The wait gives the window system time to apply the full-screen state before the hide.
        QTest::qWait(50);
        window.hide();
        // The last argument chooses between maximised and the window's 1280 × 720 size.
        window.popOut(service::RoomId::fromText(QStringLiteral("21")), service::Quality::ofCode(400), maximised);
        QVERIFY(window.isVisible());
        QVERIFY(overlay(window)->isVisible());
        QCOMPARE(window.session().roomId().text(), QStringLiteral("21"));
        QCOMPARE(window.session().quality(), service::Quality::ofCode(400));
        QTRY_VERIFY(service::WaitQueue::gui().idle()); // the room info answer came
        QCOMPARE(roomInfoRequests(live, "21"), 1);
        // A later full-screen or maximise change could arrive after the first checks pass, so the
        // test waits before the final ones.
        QTest::qWait(50);
        QVERIFY(!window.isFullScreen());
        QCOMPARE(window.isMaximized(), maximised);
        if (!maximised)
            QCOMPARE(window.size(), QSize(1280, 720));
    }

    void opacityEntry()
    {
        VideoWidget window(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        window.show();
        QVERIFY(useMenu(window, {"调节透明度 ►", "40%"}));
        // The 40% entry gives an opacity of 0.4.
        QCOMPARE(window.windowOpacity(), 0.4);
        QStringList seen;
        QVERIFY(useMenu(window, {}, [&](QMenu* menu) { seen = marked(menu, "调节透明度 ►"); }));
        QCOMPARE(seen, QStringList {"40%"});
    }

    void exitEntry()
    {
        VideoWidget window(9, 30, live.cache.path(), true, QStringLiteral("悬浮窗"), QSize(1280, 720));
        window.session().placeRoom(service::RoomId::fromText(QStringLiteral("21")));
        window.show();
        // The comment button shows the overlay, so the test can see that exiting hides it again.
        window.findChild<QPushButton*>(QStringLiteral("danmuButton"))->click();
        QVERIFY(overlay(window)->isVisible());
        // deleteMedia must fire once, as the session drops its room.
        QSignalSpy deleted(&window.session(), &RoomSession::deleteMedia);
        QVERIFY(useMenu(window, {"退出"}));
        QVERIFY(window.isHidden());
        QVERIFY(overlay(window)->isHidden());
        QVERIFY(window.session().roomId().isNone());
        QCOMPARE(window.session().state(), RoomSession::State::Empty);
        QCOMPARE(deleted.count(), 1);
        QVERIFY(live.record->calls.contains(QStringLiteral("stop")));
    }

    // The room's page opens in the browser, as long as the address is a web page: a room page
    // address edited into something else opens nothing.
    void roomPageEntry_data()
    {
        QTest::addColumn<QString>("roomPage");
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("address"); // empty: nothing opened
        // The room id becomes one path segment appended to the room-page base.
        QTest::newRow("room") << kRoomPage << "21"
                              << "http://127.0.0.1:9/room/21";
        QTest::newRow("secure page") << "https://127.0.0.1:9/room"
                                     << "21"
                                     << "https://127.0.0.1:9/room/21";
        // Room 0 means no room, so nothing is opened.
        QTest::newRow("no room") << kRoomPage << "0"
                                 << "";
        // The room text is percent-encoded as a single segment, so its slash, question mark and
        // hash cannot change the path, query or fragment.
        QTest::newRow("dropped text that is no number") << kRoomPage << "1/../x?y#z"
                                                        << "http://127.0.0.1:9/room/1%2F..%2Fx%3Fy%23z";
        // Local-file, script and host-less addresses are not web pages, so nothing is opened.
        QTest::newRow("a local file") << "file:///tmp"
                                      << "21"
                                      << "";
        QTest::newRow("a script") << "javascript:alert(1)//"
                                  << "21"
                                  << "";
        QTest::newRow("a web address without a host") << "http:/room"
                                                      << "21"
                                                      << "";
    }

    void roomPageEntry()
    {
        QFETCH(QString, roomPage);
        QFETCH(QString, room);
        QFETCH(QString, address);
        VideoWidget tile(0, 30, live.cache.path());
        tile.session().placeRoom(service::RoomId::fromText(room));
        const service::Endpoints before = service::Endpoints::current();
        // The guard restores the global endpoints even if a check below fails and the case returns
        // early.
        const auto restore = qScopeGuard([before] { service::Endpoints::setCurrent(before); });
        service::Endpoints endpoints = before;
        endpoints.roomPage = roomPage;
        service::Endpoints::setCurrent(endpoints);
        QVERIFY(useMenu(tile, {"打开直播间"}));
        if (address.isEmpty()) {
            // On failure, the message shows the first address that was opened.
            QVERIFY2(browser.opened.isEmpty(), qPrintable(browser.opened.value(0).toString()));
        } else {
            QCOMPARE(browser.opened.size(), 1);
            // Compared fully encoded, so the percent escapes of the odd-room row stay visible.
            QCOMPARE(browser.opened.first().toString(QUrl::FullyEncoded), address);
        }
    }

    void doubleClick_data()
    {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<QString>("room");
        QTest::newRow("grid tile") << false << "21";
        QTest::newRow("grid tile without a room") << false << "0";
        QTest::newRow("floating window") << true << "21";
    }

    void doubleClick()
    {
        QFETCH(bool, floating);
        QFETCH(QString, room);
        // A floating window takes id 10 and a grid tile takes id 1. The id comes back in
        // popWindow.
        const int id = floating ? 10 : 1;
        live.answerRoom(1, QStringLiteral("t"), QStringLiteral("n"));
        VideoWidget tile(id, 30, live.cache.path(), floating, QStringLiteral("悬浮窗"), QSize(1280, 720));
        tile.session().takeStoredSettings({player::Sound::On, 30, service::Quality::ofCode(80), 0, true});
        // Room "0" starts no stream, so that row pops out a tile with no room.
        if (room != QLatin1String("0"))
            QVERIFY(live.startStream(tile.session(), room));
        // The state is captured after the start, because a floating window must keep it unchanged.
        const RoomSession::State state = tile.session().state();
        live.record->state = player::Playback::State::Playing;
        live.record->playing = true;
        const QStringList before = live.record->calls;
        QSignalSpy popped(&tile, &VideoWidget::popWindow);
        // Any button: the middle one starts neither a drag nor the menu.
        QTest::mouseDClick(surface(tile), Qt::MiddleButton, Qt::NoModifier, QPoint(20, 20));
        // A floating window ignores the double-click: no signal, no player call, no pause.
        if (floating) {
            QCOMPARE(popped.count(), 0);
            QCOMPARE(live.record->calls, before);
            QVERIFY(!tile.session().isPaused());
            QCOMPARE(tile.session().state(), state);
            return;
        }
        QCOMPARE(popped.count(), 1);
        QCOMPARE(popped.first().at(0).toInt(), id);
        QCOMPARE(popped.first().at(1).value<service::RoomId>(), service::RoomId::fromText(room));
        QCOMPARE(popped.first().at(2).value<service::Quality>(), service::Quality::ofCode(80));
        // The last argument is true by double-click, against false from the menu entry.
        QCOMPARE(popped.first().at(3).toBool(), true);
        QCOMPARE(live.record->calls.last(), QStringLiteral("pause"));
        QVERIFY(tile.session().isPaused());
        // The download and both watchdogs stop with the pause.
        QCOMPARE(
            tile.session().state(), room == QLatin1String("0") ? RoomSession::State::Empty : RoomSession::State::Held);
        QTRY_COMPARE(live.server.openStreams(LiveRoomFixture::kStreamPath), 0);
    }

    void keys_data()
    {
        QTest::addColumn<bool>("floating");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("signal"); // empty: none

        for (const bool floating : {false, true}) {
            const char* kind = floating ? "floating window" : "grid tile";
            // The row lambda fills the floating and not-full-screen columns, so each row adds only
            // key, modifiers and signal.
            auto row = [&](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", kind, name) << floating << false;
            };
            row("h") << int(Qt::Key_H) << int(Qt::NoModifier) << "hideBarKey";
            // Shift gives the same signal, so upper and lower case act alike.
            row("H") << int(Qt::Key_H) << int(Qt::ShiftModifier) << "hideBarKey";
            row("f") << int(Qt::Key_F) << int(Qt::NoModifier) << "fullScreenKey";
            row("F") << int(Qt::Key_F) << int(Qt::ShiftModifier) << "fullScreenKey";
            row("m") << int(Qt::Key_M) << int(Qt::NoModifier) << "muteExceptKey";
            row("M") << int(Qt::Key_M) << int(Qt::ShiftModifier) << "muteExceptKey";
            // Escape on a window that is not full screen still emits fullScreenKey.
            row("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier) << "fullScreenKey";
            // Any key without a binding, space included, emits nothing.
            row("another key") << int(Qt::Key_G) << int(Qt::NoModifier) << "";
            row("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << "";
        }
        // A grid tile in a full-screen main window passes Escape on as fullScreenKey.
        QTest::newRow("grid tile in a full-screen window: Escape")
            << false << true << int(Qt::Key_Escape) << int(Qt::NoModifier) << "fullScreenKey";
        // A full-screen floating window handles Escape itself and emits nothing. keys then checks
        // that it left full screen.
        QTest::newRow("full-screen floating window: Escape")
            << true << true << int(Qt::Key_Escape) << int(Qt::NoModifier) << "";
        QTest::newRow("full-screen floating window: F")
            << true << true << int(Qt::Key_F) << int(Qt::NoModifier) << "fullScreenKey";
    }

    void keys()
    {
        QFETCH(bool, floating);
        QFETCH(bool, fullScreen);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, signal);
        QWidget mainWindow;
        // A grid tile is parented to mainWindow, which deletes it. A floating tile has no parent
        // and is owned by the unique_ptr below.
        auto* tile = new VideoWidget(floating ? 9 : 0, 30, live.cache.path(), floating, QStringLiteral("悬浮窗"),
            QSize(1280, 720), danmaku::TextSetting::floatingWindow(), floating ? nullptr : &mainWindow);
        std::unique_ptr<VideoWidget> floatingWindow(floating ? tile : nullptr);
        // The window whose full-screen state is checked: the tile itself when floating, otherwise
        // its parent.
        QWidget* window = floating ? static_cast<QWidget*>(tile) : &mainWindow;
        if (fullScreen)
            window->showFullScreen();
        else
            window->show();
        QSignalSpy hideBar(tile, &VideoWidget::hideBarKey);
        QSignalSpy fullScreenKey(tile, &VideoWidget::fullScreenKey);
        QSignalSpy muteExcept(tile, &VideoWidget::muteExceptKey);

        // The key goes to the tile directly, so focus handling plays no part.
        QTest::keyClick(tile, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        // Exactly the named signal fires once, and the other two stay silent.
        QCOMPARE(hideBar.count(), signal == QLatin1String("hideBarKey") ? 1 : 0);
        QCOMPARE(fullScreenKey.count(), signal == QLatin1String("fullScreenKey") ? 1 : 0);
        QCOMPARE(muteExcept.count(), signal == QLatin1String("muteExceptKey") ? 1 : 0);
        // Escape brings a full-screen floating window back to its normal size; nothing else
        // changes the window's state.
        const bool backToNormal = floating && fullScreen && key == Qt::Key_Escape;
        // Only Escape on a full-screen floating window changes its state. Every other row keeps
        // the state it started with.
        QTRY_COMPARE(window->isFullScreen(), fullScreen && !backToNormal);
    }

    void exportRefused_data()
    {
        // "gone/0.flv" names a cache file under a folder that does not exist.
        QTest::addColumn<QString>("cacheName"); // empty: never played
        QTest::newRow("never played") << "";
        QTest::newRow("cache file gone") << "gone/0.flv";
    }

    void exportRefused()
    {
        QFETCH(QString, cacheName);
        VideoWidget tile(0, 30, live.cache.path());
        QString shownName;
        // An empty name leaves the tile unplayed, so the shown name in the message is empty too.
        if (!cacheName.isEmpty()) {
            shownName = live.cache.filePath(cacheName);
            QVERIFY(play(tile, shownName));
        }
        // The prepared answer is set, so the test can see that it was never consumed.
        widgets::Prompts::setNextFileName(live.cache.filePath("never.flv"));
        QVERIFY(useMenu(tile, {"导出视频缓存"}));
        // The refusal message ends with the cache name, which is empty when the tile never played.
        QCOMPARE(widgets::Prompts::takeShownMessages(), QStringList {"导出失败: 未检测到有效缓存\n" + shownName});
        QVERIFY(widgets::Prompts::takeFileQuestions().isEmpty());
        // The tip exists even when export is refused, but it stays hidden.
        QVERIFY(exportTip());
        QVERIFY(exportTip()->isHidden());
        // No save dialog was asked: the prepared answer is still waiting.
        QCOMPARE(widgets::Prompts::saveFileName(nullptr, {}, {}, {}), live.cache.filePath("never.flv"));
        widgets::Prompts::takeFileQuestions();
    }

    void exportCancelled()
    {
        VideoWidget tile(0, 30, live.cache.path());
        QVERIFY(play(tile, writeCacheFile("cancel.flv", "FLV data")));
        // A null name answers the save question as cancelled.
        widgets::Prompts::setNextFileName(QString());
        QVERIFY(useMenu(tile, {"导出视频缓存"}));
        QCOMPARE(widgets::Prompts::takeFileQuestions().size(), 1);
        QVERIFY(exportTip()->isHidden());
        // The wait catches any message that a cancelled export might still show late.
        QTest::qWait(300);
        QVERIFY(widgets::Prompts::takeShownMessages().isEmpty());
        QVERIFY(exportTip()->isHidden());
    }

    void exportCopiesTheCache_data()
    {
        QTest::addColumn<bool>("replaces");
        QTest::newRow("new file") << false;
        QTest::newRow("over an older file") << true;
    }

    void exportCopiesTheCache()
    {
        QFETCH(bool, replaces);
        QTemporaryDir target;
        // About 300 KB whose bytes wrap through every value of char, so a copy that stops early or
        // alters bytes fails the comparison.
        QByteArray content("FLV\x01\x05");
        for (int i = 0; i < 300000; ++i)
            content += char(i * 7);
        VideoWidget tile(0, 30, live.cache.path());
        QVERIFY(
            play(tile, writeCacheFile("export.flv", content), QStringLiteral("早安/聊天"), QStringLiteral("星野ミナ")));
        const QString destination = target.filePath("saved.flv");
        // An older file already sits at the destination and must be replaced by the copy.
        if (replaces)
            QVERIFY(writeFile(destination, "an older export, longer than nothing"));
        widgets::Prompts::setNextFileName(destination);

        QVERIFY(useMenu(tile, {"导出视频缓存"}));
        // The proposed name is streamer and title; a slash in a title leads nowhere.
        QCOMPARE(widgets::Prompts::takeFileQuestions(), QStringList {"选择保存路径: 星野ミナ_早安_聊天 (*.flv)"});
        QCOMPARE(exportTip()->windowTitle(), "导出缓存至" + destination);
        QCOMPARE(exportTip()->size(), QSize(600, 100));

        // The completion message may come later, so shownMessages waits for it.
        QCOMPARE(shownMessages(1), QStringList {"导出完成: " + destination});
        QVERIFY(exportTip()->isHidden());
        QCOMPARE(readFile(destination), content);
        // Only the exported file remains in the folder, with no leftover, hidden files included.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"saved.flv"});
    }

    void exportFails_data()
    {
        // "file" is a plain file, so "file/saved.flv" cannot be created.
        QTest::addColumn<QString>("destination"); // in a folder where "file" is a regular file
        QTest::addColumn<QString>("source"); // empty: a readable cache file
        QTest::newRow("folder that cannot be written") << "file/saved.flv"
                                                       << "";
        QTest::newRow("cache is a folder, good file at the destination") << "saved.flv"
                                                                         << "folder";
        // Reading /proc/self/mem from its start fails, which gives a source that opens but errors
        // while read.
        QTest::newRow("cache fails while read, good file at the destination") << "saved.flv"
                                                                              << "/proc/self/mem";
    }

    void exportFails()
    {
        QFETCH(QString, destination);
        QFETCH(QString, source);
        QTemporaryDir target;
        QVERIFY(writeFile(target.filePath("file"), "a plain file"));
        QVERIFY(writeFile(target.filePath("saved.flv"), "a good export from before"));
        const QString path = target.filePath(destination);
        VideoWidget tile(0, 30, live.cache.path());
        if (source.isEmpty())
            QVERIFY(play(tile, writeCacheFile("1.flv", "FLV data")));
        else if (source == QLatin1String("folder"))
            QVERIFY(play(tile, target.path()));
        else
            QVERIFY(play(tile, source));
        widgets::Prompts::setNextFileName(path);

        QVERIFY(useMenu(tile, {"导出视频缓存"}));

        // Every failing row shows the same message, naming the chosen destination.
        QCOMPARE(shownMessages(1), QStringList {"导出失败: " + path});
        QVERIFY(exportTip()->isHidden());
        // The files already in the folder keep their content, and no other file appears.
        QCOMPARE(readFile(target.filePath("saved.flv")), QByteArray("a good export from before"));
        QCOMPARE(readFile(target.filePath("file")), QByteArray("a plain file"));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"file", "saved.flv"}));
    }

    // A second export chosen while the first copy runs starts no second copy; the tip shows
    // the newer path, and the end names the file that was written. The cache here is a pipe,
    // so the first copy runs until the test closes it.
    void exportWhileCopying()
    {
        QTemporaryDir target;
        VideoWidget tile(0, 30, live.cache.path());
        const QString pipe = live.cache.filePath("pipe.flv");
        const QByteArray pipePath = QFile::encodeName(pipe);
        // A FIFO blocks the copy's reads until a writer opens it and closes it.
        QCOMPARE(::mkfifo(pipePath.constData(), 0600), 0);
        // Should a check fail before the test writes, the waiting copy still gets its end.
        const auto unblock = qScopeGuard([&pipePath] {
            const int fd = ::open(pipePath.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        QVERIFY(play(tile, pipe));
        const QString first = target.filePath("first.flv");
        const QString second = target.filePath("second.flv");
        widgets::Prompts::setNextFileName(first);
        // The first export starts copying from the pipe and shows the tip for the first path.
        tile.exportCacheFile();
        QCOMPARE(exportTip()->windowTitle(), "导出缓存至" + first);
        QVERIFY(exportTip()->isVisible());
        widgets::Prompts::setNextFileName(second);
        // The second export only retitles the tip, and starts no second copy.
        tile.exportCacheFile();
        QCOMPARE(exportTip()->windowTitle(), "导出缓存至" + second);
        QVERIFY(exportTip()->isVisible());

        QFile writer(pipe);
        // Opening for writing frees the blocked reader, and closing below gives it an end of file.
        QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // 17 is the byte length of the text written.
        QCOMPARE(writer.write("FLV stream so far"), qint64(17));
        writer.close();

        // The end message names the first path, the only file that was written.
        QCOMPARE(shownMessages(1), QStringList {"导出完成: " + first});
        QCOMPARE(readFile(first), QByteArray("FLV stream so far"));
        QVERIFY(!QFileInfo::exists(second));
        // The wait leaves time for a late second copy or message to show up.
        QTest::qWait(300);
        QVERIFY(widgets::Prompts::takeShownMessages().isEmpty());
        QVERIFY(!QFileInfo::exists(second));
        QVERIFY(exportTip()->isHidden());
    }

private:
    // The tile plays cacheName as the stream of a live room (title by uname): true once the
    // session took the file.
    bool play(VideoWidget& tile, const QString& cacheName, const QString& title = QStringLiteral("t"),
        const QString& uname = QStringLiteral("n"))
    {
        // Answers the room with the given title and uname before starting, since export proposes
        // its file name from them.
        live.answerRoom(1, title, uname);
        if (!live.startStream(tile.session()))
            return false;
        // setMedia replaces the stream's cache name with the given path.
        tile.session().setMedia(cacheName);
        // The session took the file only if it reports the same name back.
        return tile.session().cacheName() == cacheName;
    }

    // The message boxes shown from now on, once count of them have come (or after 20 s).
    static QStringList shownMessages(int count)
    {
        // takeShownMessages drains the queue, so messages are accumulated across polls.
        QStringList shown;
        // Waits up to 20000 ms and returns whatever came, even if fewer than count, so the
        // comparison shows what was missing.
        QTest::qWaitFor(
            [&] {
                shown += widgets::Prompts::takeShownMessages();
                return shown.size() >= count;
            },
            20000);
        return shown;
    }

    QString writeCacheFile(const QString& name, const QByteArray& content)
    {
        // Returns an empty path if the write fails, and play with that path then fails.
        const QString path = live.cache.filePath(name);
        return writeFile(path, content) ? path : QString();
    }

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // True only if the file opened and every byte was written.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A placeholder for an unreadable file keeps the comparison from matching empty content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

    // These schemes are routed to the catcher in initTestCase and released in cleanupTestCase.
    static constexpr const char* kCaughtSchemes[] = {"http", "https", "file", "javascript"};

    // Shared by every case and reset by init. It serves room answers and records player calls.
    LiveRoomFixture live;
    // Receives every address handed to the desktop's browser for the schemes in kCaughtSchemes.
    BrowserCatcher browser;
};

// Creates the application and runs the test object's slots as cases.
QTEST_MAIN(TestTileInteraction)
#include "test_tile_interaction.moc"
