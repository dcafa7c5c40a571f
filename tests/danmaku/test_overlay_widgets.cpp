/*
 * Tests the danmaku overlay window, its settings window, and how comments reach the overlay's two
 * panes. Each test builds its own TextBrowser and shows it whenever comments must be laid out. The
 * test feeds comments through appendDanmaku or appendTranslation, then calls flushPending to force
 * queued comments into the panes so their documents can be read at once. hasMarkupFormats inspects
 * character formats to prove that comments land as plain text. QuitWatch records whether a quit
 * request reached the application while the settings-window close test runs the real event loop
 * through QApplication::exec.
 */
#include "danmaku/Bar.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextOpation.h"
#include "danmaku/ToolButton.h"
#include "widgets/Slider.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

using danmaku::TextBrowser;

namespace {

// Walks every block and every fragment in each block, and returns true at the first fragment whose
// format is an image, an anchor or any weight other than normal. A document without fragments,
// such as an empty pane, gives false.
bool hasMarkupFormats(QTextDocument* document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor() || format.fontWeight() != QFont::Normal)
                return true;
        }
    }
    return false;
}

// Notes the application's quit request as it arrives.
class QuitWatch : public QObject
{
public:
    // Filtering on the application object means the quit event is seen as it is delivered, which
    // happens only while an event loop runs.
    QuitWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit)
            asked = true;
        // Returning false passes every event on to its target, so watching never swallows the quit
        // itself.
        return false;
    }
    // Set once and never reset, so it reports whether any quit arrived during the watcher's
    // lifetime.
    bool asked = false;
};

} // namespace

class TestOverlayWidgets : public QObject
{
    Q_OBJECT

private slots:
    // Even with a parent widget, the overlay must be its own frameless, translucent top-level
    // window that starts hidden, while the options widget has no parent at all.
    void textBrowserLayout()
    {
        QWidget tile;
        TextBrowser overlay(&tile);
        QVERIFY(overlay.isWindow());
        QVERIFY(overlay.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(overlay.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(overlay.isHidden());
        QCOMPARE(overlay.parentWidget(), &tile);
        QCOMPARE(overlay.bar->text(), QStringLiteral(" 弹幕机"));
        QCOMPARE(overlay.bar->styleSheet(), QStringLiteral("background:#AAAAAAAA"));
        QCOMPARE(overlay.bar->height(), 25);
        QCOMPARE(overlay.optionButton->size(), QSize(25, 25));
        QCOMPARE(overlay.closeButton->styleSheet(), QStringLiteral("border-color:#CCCCCC"));
        QVERIFY(!overlay.optionWidget->parent());
        for (QTextBrowser* pane : {overlay.textBrowser, overlay.transBrowser}) {
            QCOMPARE(pane->font().family(), QStringLiteral("Microsoft JhengHei"));
            QCOMPARE(pane->font().pointSize(), 16);
            QVERIFY(pane->font().bold());
            QCOMPARE(pane->styleSheet(), QStringLiteral("border-width:1"));
        }
        // The pane's lines use a fixed 17-point height, one more than the 16-point font.
        const QTextBlockFormat format = overlay.textBrowser->textCursor().blockFormat();
        QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::FixedHeight));
        QCOMPARE(format.lineHeight(), 17.0);

        // The layout is a ten-column grid: the close button is at column 9 of the bar row, the
        // option button is at column 8, and the translation pane spans all ten columns from row 2.
        auto* grid = qobject_cast<QGridLayout*>(overlay.layout());
        QVERIFY(grid);
        QCOMPARE(grid->spacing(), 0);
        QCOMPARE(grid->contentsMargins(), QMargins());
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(overlay.closeButton), &row, &column, &rowSpan, &columnSpan);
        // Comparing row and column as one list makes a failure print both values together.
        QCOMPARE(QList<int>({row, column}), QList<int>({0, 9}));
        grid->getItemPosition(grid->indexOf(overlay.optionButton), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({row, column}), QList<int>({0, 8}));
        grid->getItemPosition(grid->indexOf(overlay.transBrowser), &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(QList<int>({row, column, columnSpan}), QList<int>({2, 0, 10}));
    }

    // One click must both hide the overlay and emit closeSignal exactly once.
    void closeButtonHidesAndSignals()
    {
        TextBrowser overlay;
        overlay.show();
        QSignalSpy spy(&overlay, &TextBrowser::closeSignal);
        overlay.closeButton->click();
        QVERIFY(overlay.isHidden());
        QCOMPARE(spy.count(), 1);
    }

    // The option button shows the separate settings window; closing that window only hides it, and
    // the overlay keeps it as a member.
    void optionButtonShowsSettings()
    {
        TextBrowser overlay;
        QVERIFY(overlay.optionWidget->isHidden());
        overlay.optionButton->click();
        QVERIFY(overlay.optionWidget->isVisible());
        overlay.optionWidget->close();
        QVERIFY(overlay.optionWidget->isHidden());
    }

    // The press and move are in bar coordinates, so the drag delta is (30,15) minus (10,10), which
    // is (20,5). Applied to the overlay's position (100,50), that gives (120,55). The expected
    // point adds the bar's own offset inside the overlay.
    void barDragAsksForMove()
    {
        TextBrowser overlay;
        overlay.resize(300, 200);
        overlay.move(100, 50);
        QSignalSpy spy(&overlay, &TextBrowser::moveSignal);
        QTest::mousePress(overlay.bar, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // The buttons argument marks the left button as held during the move, which is what makes
        // this move count as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(overlay.bar, &move);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toPoint(), QPoint(120, 55) + overlay.bar->pos());
        // A move with no button held is a plain hover, so the signal count must stay at 1.
        QMouseEvent hover(QEvent::MouseMove, QPointF(50, 15), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(overlay.bar, &hover);
        QCOMPARE(spy.count(), 1);
    }

    void settingsWindow()
    {
        // A default-constructed options window must already be filled with settings, and it is
        // created with no parent.
        danmaku::TextOpation options;
        QCOMPARE(options.windowTitle(), QStringLiteral("弹幕窗设置"));
        QCOMPARE(options.size(), QSize(300, 300));
        QVERIFY(options.windowFlags() & Qt::WindowStaysOnTopHint);
        // Until the overlay gives them its own, the controls show a fresh settings file's overlay.
        QCOMPARE(options.opacitySlider->sliderPosition(), 50);
        QCOMPARE(options.horizontalCombobox->currentIndex(), 1);
        QCOMPARE(options.verticalCombobox->currentIndex(), 7);
        QCOMPARE(options.translateCombobox->currentIndex(), 0);
        QCOMPARE(options.translateFitler->text(), QStringLiteral("【 [ {"));
        QCOMPARE(options.translateFitler->width(), 100);
        QCOMPARE(options.horizontalCombobox->count(), 10);
        QCOMPARE(options.verticalCombobox->itemText(0), QStringLiteral("10%"));
        QCOMPARE(options.verticalCombobox->itemText(9), QStringLiteral("100%"));
        QCOMPARE(options.translateCombobox->itemText(2), QStringLiteral("只显示同传"));

        QStringList labels;
        auto* grid = qobject_cast<QGridLayout*>(options.layout());
        // Column 0 of rows 0 to 4 must each hold a QLabel; qobject_cast yields null for any other
        // widget, and the text() call would then fail.
        for (int row = 0; row < 5; ++row)
            labels << qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget())->text();
        QCOMPARE(labels,
            QStringList({"窗体透明度", "窗体横向占比", "窗体纵向占比", "弹幕窗类型", "同传过滤字符 (空格隔开)"}));

        // The comparisons below show the order of TextSetting's fields after the leading bool:
        // opacity 60, horizontal index 3, vertical index 4, translation-pane type 2, and filter
        // text "x".
        danmaku::TextOpation custom(danmaku::TextSetting {true, 60, 3, 4, 2, "x"});
        QCOMPARE(custom.opacitySlider->sliderPosition(), 60);
        QCOMPARE(custom.horizontalCombobox->currentIndex(), 3);
        QCOMPARE(custom.verticalCombobox->currentIndex(), 4);
        QCOMPARE(custom.translateCombobox->currentIndex(), 2);
        QCOMPARE(custom.translateFitler->text(), QStringLiteral("x"));
    }

    // The settings window is a parentless window of its own: closing it hides it while the
    // main window is open, and ends the program when it is the last window left. The program
    // runs its event loop here, as it does: Qt counts a last window closing only then.
    void settingsWindowClose_data()
    {
        QTest::addColumn<bool>("mainWindowOpen");
        QTest::newRow("main window open") << true;
        QTest::newRow("main window closed before") << false;
    }

    // Both data rows pass through the same queued check. With the main window open, closing the
    // settings window asks for no quit, so the check finds asked false and exits with 7. When the
    // main window closes first, the settings window is the last window left, so lastWindowClosed
    // fires once and the loop ends on the quit with status 0 before the check can run.
    void settingsWindowClose()
    {
        QFETCH(bool, mainWindowOpen);
        // Any value other than 0 would do; it only has to differ from the status that the quit
        // produces.
        constexpr int kStillRunning = 7;
        QWidget mainWindow;
        mainWindow.show();
        danmaku::TextOpation options;
        options.show();
        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        QObject thisRun; // what is still queued when the loop ends goes with it

        QuitWatch quitWatch;
        // A zero-delay timer fires only once exec has started the loop, so both closes happen
        // inside a running event loop.
        QTimer::singleShot(0, &thisRun, [&] {
            if (!mainWindowOpen)
                mainWindow.close();
            options.close();
            // A quit that the close asked for is queued ahead of this.
            QMetaObject::invokeMethod(
                &thisRun,
                [&quitWatch] {
                    if (!quitWatch.asked)
                        QCoreApplication::exit(kStillRunning);
                },
                Qt::QueuedConnection);
        });
        const int status = QApplication::exec();

        QCOMPARE(status, mainWindowOpen ? kStillRunning : 0);
        QCOMPARE(lastWindowClosed.count(), mainWindowOpen ? 0 : 1);
        QVERIFY(options.isHidden());
        // Closing the settings window must never close the main window; the main window is hidden
        // only in the row that closed it.
        QCOMPARE(mainWindow.isVisible(), mainWindowOpen);
        // It is the same window the next time the overlay's option button asks for it.
        options.show();
        QVERIFY(options.isVisible());
    }

    void commentsArePlainText_data()
    {
        QTest::addColumn<QString>("comment");
        // Each row holds markup or entities that a rich-text pane would interpret; the test
        // expects them back character for character.
        QTest::newRow("image") << QStringLiteral("<img src=\"file:///etc/passwd\">");
        QTest::newRow("link") << QStringLiteral("<a href=\"http://127.0.0.1/\">click</a>");
        QTest::newRow("bold") << QStringLiteral("<b>loud</b>");
        QTest::newRow("entity") << QStringLiteral("&lt;&amp;");
        QTest::newRow("html document") << QStringLiteral("<html><body><h1>big</h1></body></html>");
    }
    void commentsArePlainText()
    {
        QFETCH(QString, comment);
        TextBrowser overlay;
        overlay.show(); // a hidden overlay keeps its comments waiting
        overlay.appendTranslation(comment);
        overlay.appendDanmaku(comment);
        overlay.flushPending();
        QCOMPARE(overlay.transBrowser->toPlainText(), comment);
        // The danmaku pane ends each comment with a line break, while the translation pane adds
        // none.
        QCOMPARE(overlay.textBrowser->toPlainText(), comment + "\n");
        // Plain text alone is not enough: the checks also confirm that no image, link or bold
        // format was created.
        QVERIFY(!hasMarkupFormats(overlay.transBrowser->document()));
        QVERIFY(!hasMarkupFormats(overlay.textBrowser->document()));
    }

    void paragraphs()
    {
        TextBrowser overlay;
        overlay.show(); // a hidden overlay keeps its comments waiting
        overlay.appendDanmaku("one");
        overlay.appendDanmaku("");
        overlay.appendDanmaku("three");
        overlay.flushPending();
        // Each danmaku takes its own paragraph plus an empty one after it, including the empty
        // comment. The blocks are "one", "", "", "", "three", "", and joined with line breaks they
        // read "one\n\n\n\nthree\n".
        QCOMPARE(overlay.textBrowser->toPlainText(), QStringLiteral("one\n\n\n\nthree\n"));
        overlay.appendTranslation("");
        overlay.appendTranslation("b");
        overlay.flushPending();
        // The translation pane gives each comment exactly one block, so an empty comment still
        // takes one.
        QCOMPARE(overlay.transBrowser->document()->blockCount(), 2);
        // A comment with its own line breaks stays one paragraph.
        overlay.appendTranslation("c\nd\r\ne");
        overlay.flushPending();
        QCOMPARE(overlay.transBrowser->document()->blockCount(), 3);
        QCOMPARE(overlay.transBrowser->document()->lastBlock().text(),
            QStringLiteral("c%1d%1e").arg(QChar(QChar::LineSeparator)));
    }

    // When a pane passes kMaxComments, it drops its oldest kTrimComments in one step and keeps max
    // - kTrimComments. For example, if max were 10 and the trim 3, appending t0 to t10 would leave
    // seven comments, t4 to t10, and 4 is max + 1 - kept.
    void panesKeepTheNewestComments()
    {
        TextBrowser overlay;
        overlay.show(); // a hidden overlay keeps its comments waiting
        QTextDocument* danmakuPane = overlay.textBrowser->document();
        QTextDocument* translationPane = overlay.transBrowser->document();
        const int max = TextBrowser::kMaxComments;
        for (int i = 0; i < max; ++i) {
            overlay.appendDanmaku(QStringLiteral("d%1").arg(i));
            overlay.appendTranslation(QStringLiteral("t%1\nline").arg(i));
            // i % 997 flushes at i = 0, 997, 1994 and so on, so the first comment goes in alone
            // and the rest arrive in batches of up to 997.
            if (i % 997 == 0)
                overlay.flushPending(); // some comments go in one at a time, most in batches
        }
        overlay.flushPending();
        // Full, nothing dropped yet.
        QCOMPARE(translationPane->blockCount(), max);
        // The danmaku pane holds two blocks per comment, the text and the empty paragraph after
        // it.
        QCOMPARE(danmakuPane->blockCount(), 2 * max);
        QVERIFY(translationPane->firstBlock().text().startsWith("t0"));

        // One more drops the oldest chunk.
        overlay.appendDanmaku(QStringLiteral("d%1").arg(max));
        overlay.appendTranslation(QStringLiteral("t%1").arg(max));
        overlay.flushPending();
        const int kept = max - TextBrowser::kTrimComments;
        QCOMPARE(translationPane->blockCount(), kept);
        QVERIFY(translationPane->firstBlock().text().startsWith(QStringLiteral("t%1").arg(max + 1 - kept)));
        QCOMPARE(translationPane->lastBlock().text(), QStringLiteral("t%1").arg(max));
        QCOMPARE(danmakuPane->blockCount(), 2 * kept);
        QCOMPARE(danmakuPane->firstBlock().text(), QStringLiteral("d%1").arg(max + 1 - kept));
        // The last block is the empty paragraph, so the newest text sits in the block before it.
        QCOMPARE(danmakuPane->lastBlock().previous().text(), QStringLiteral("d%1").arg(max));

        // A long run never holds more than the limit.
        for (int i = 0; i < 3 * max; ++i) {
            overlay.appendTranslation(QString::number(i));
            if (i % 7 == 0)
                overlay.flushPending();
            // The limit is checked after every append, including those not followed by an explicit
            // flush.
            QVERIFY(translationPane->blockCount() <= max);
        }
        overlay.flushPending();
        QCOMPARE(translationPane->lastBlock().text(), QString::number(3 * max - 1));

        overlay.clearPanes();
        QVERIFY(overlay.textBrowser->toPlainText().isEmpty());
        QVERIFY(overlay.transBrowser->toPlainText().isEmpty());
        // Flushing after every single comment must trim to the same count and first entry as
        // batched input.
        for (int i = 0; i <= max; ++i) {
            overlay.appendTranslation(QString::number(i));
            overlay.flushPending();
        }
        QCOMPARE(translationPane->blockCount(), kept);
        QCOMPARE(translationPane->firstBlock().text(), QString::number(max + 1 - kept));

        // More than a pane holds arriving in one batch: still only the newest are kept.
        overlay.clearPanes();
        for (int i = 0; i < max + 10; ++i)
            overlay.appendDanmaku(QString::number(i));
        overlay.flushPending();
        // A batch larger than the pane must end with only the newest kept comments: the first is
        // max + 10 - kept and the last is max + 9.
        QCOMPARE(danmakuPane->blockCount(), 2 * kept);
        QCOMPARE(danmakuPane->firstBlock().text(), QString::number(max + 10 - kept));
        QCOMPARE(danmakuPane->lastBlock().previous().text(), QString::number(max + 9));
    }

    void quickSuccessionIsBatched()
    {
        TextBrowser overlay;
        overlay.show(); // a hidden overlay keeps its comments waiting
        // After a quiet spell a comment shows at once, in either pane.
        overlay.appendDanmaku(QStringLiteral("a"));
        overlay.appendTranslation(QStringLiteral("t"));
        // No flush is called here, so the first comment after a quiet spell must be written
        // synchronously.
        QCOMPARE(overlay.textBrowser->toPlainText(), QStringLiteral("a\n"));
        QCOMPARE(overlay.transBrowser->toPlainText(), QStringLiteral("t"));
        // Those right behind it follow shortly, in order.
        overlay.appendDanmaku(QStringLiteral("b"));
        overlay.appendDanmaku(QStringLiteral("c"));
        // b and c wait for the timed flush; QTRY_COMPARE keeps running the event loop until the
        // text matches or the timeout passes.
        QTRY_COMPARE(overlay.textBrowser->toPlainText(), QStringLiteral("a\n\nb\n\nc\n"));
    }

    void clearingDropsWaitingComments()
    {
        TextBrowser overlay;
        overlay.show(); // a hidden overlay keeps its comments waiting
        overlay.appendDanmaku(QStringLiteral("old room"));
        overlay.appendDanmaku(QStringLiteral("old room, waiting"));
        // "old room" was already shown at once as the first comment; clearPanes must remove it
        // from the pane and also drop "old room, waiting" from the queue, leaving only the new
        // room's comment after the flush.
        overlay.clearPanes();
        overlay.appendDanmaku(QStringLiteral("new room"));
        overlay.flushPending();
        QCOMPARE(overlay.textBrowser->toPlainText(), QStringLiteral("new room\n"));
    }

    // A hidden overlay lays nothing out: its comments wait, as many as a pane keeps, and go in
    // when it shows; hidden again, it waits again.
    void hiddenOverlayShowsItsCommentsWhenShown()
    {
        TextBrowser overlay;
        overlay.appendDanmaku(QStringLiteral("first"));
        overlay.appendTranslation(QStringLiteral("t"));
        // Waiting three flush intervals lets any timer-driven flush run; a hidden overlay must
        // still write nothing.
        QTest::qWait(3 * TextBrowser::kFlushInterval);
        QVERIFY(overlay.textBrowser->toPlainText().isEmpty());
        QVERIFY(overlay.transBrowser->toPlainText().isEmpty());
        const int max = TextBrowser::kMaxComments;
        for (int i = 0; i < max + 10; ++i)
            overlay.appendDanmaku(QString::number(i));
        QVERIFY(overlay.textBrowser->toPlainText().isEmpty());

        overlay.show();
        QTextDocument* danmakuPane = overlay.textBrowser->document();
        // The queue is capped while hidden, so showing the overlay lays out at most one pane's
        // worth, ending with the newest, max + 9.
        QVERIFY(danmakuPane->blockCount() <= 2 * max);
        QCOMPARE(danmakuPane->lastBlock().previous().text(), QString::number(max + 9));
        // Showing flushes both panes at once, with no wait and no flushPending call.
        QCOMPARE(overlay.transBrowser->toPlainText(), QStringLiteral("t"));

        overlay.hide();
        overlay.appendTranslation(QStringLiteral("u"));
        QTest::qWait(3 * TextBrowser::kFlushInterval);
        QCOMPARE(overlay.transBrowser->toPlainText(), QStringLiteral("t"));
        overlay.show();
        // Hidden again, the overlay queued u; showing it appends u to t.
        QCOMPARE(overlay.transBrowser->toPlainText(), QStringLiteral("t\nu"));
    }
};

// QTEST_MAIN creates the application object that these widget tests need.
QTEST_MAIN(TestOverlayWidgets)
#include "test_overlay_widgets.moc"
