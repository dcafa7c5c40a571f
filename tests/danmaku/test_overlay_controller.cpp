#include "danmaku/Bar.h"
#include "danmaku/OverlayController.h"
#include "danmaku/SuperChatPins.h"
#include "danmaku/TextBrowser.h"
#include "danmaku/TextOpation.h"
#include "danmaku/ToolButton.h"
#include "widgets/Slider.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextBrowser>
#include <QtTest>
#include <memory>

using danmaku::OverlayController;
using danmaku::TextSetting;

namespace {

// A tile with a video surface that fills it, shown at a known place on the screen.
struct Tile
{
    explicit Tile(QSize size, const TextSetting& initial = TextSetting())
    {
        widget.setGeometry(QRect(QPoint(200, 100), size));
        surface = new QWidget(&widget);
        surface->setGeometry(QRect(QPoint(0, 0), size));
        controller = std::make_unique<OverlayController>(&widget, initial, surface);
        widget.show();
    }

    const TextSetting& setting() const { return controller->setting(); }
    QWidget widget;
    QWidget* surface;
    std::unique_ptr<OverlayController> controller;
    danmaku::TextBrowser* overlay() const { return controller->overlay(); }
    QPoint surfaceOrigin() const { return surface->mapToGlobal(QPoint(0, 0)); }
    // Where the overlay stands on the video surface.
    QPoint offset() const { return overlay()->pos() - surfaceOrigin(); }
    // The window around the tile moves: the overlay keeps its offset from the surface.
    void moveWindowBy(const QPoint& by)
    {
        widget.move(widget.pos() + by);
        controller->tileMoved();
    }
};

// Hands a tile's move and resize events to its overlay controller, as the program's tiles do.
class Forwarder : public QObject
{
public:
    Forwarder(QWidget* tile, OverlayController* controller)
        : QObject(tile)
        , controller(controller)
    {
        tile->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move)
            controller->tileMoved();
        else if (event->type() == QEvent::Resize)
            controller->tileResized();
        return false;
    }

private:
    OverlayController* controller;
};

// The placement timer moves the overlay only while the event loop runs: what a test does
// between two returns to the event loop is not undone by it.

} // namespace

class TestOverlayController : public QObject
{
    Q_OBJECT

private slots:
    void constructionAppliesTheEntry()
    {
        TextSetting entry {false, 50, 4, 5, 2, QStringLiteral("x  y")};
        Tile tile(QSize(1000, 600), entry);
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        QCOMPARE(options->opacitySlider->sliderPosition(), 50);
        QCOMPARE(options->horizontalCombobox->currentIndex(), 4);
        QCOMPARE(options->verticalCombobox->currentIndex(), 5);
        QCOMPARE(options->translateCombobox->currentIndex(), 2);
        QCOMPARE(options->translateFitler->text(), QStringLiteral("x  y"));
        // The filter words "x", "" and "y": the empty word is in every comment.
        QVERIFY(tile.controller->isTranslation(QStringLiteral("x")));
        QVERIFY(tile.controller->isTranslation(QStringLiteral("anything")));
        // Half the tile's width, six tenths of its height.
        QCOMPARE(tile.overlay()->size(), QSize(500, 360));
        QCOMPARE(tile.overlay()->textBrowser->styleSheet(), QStringLiteral("background-color:#7e000000"));
        QCOMPARE(tile.overlay()->transBrowser->styleSheet(), QStringLiteral("background-color:#7e000000"));
        QVERIFY(tile.overlay()->textBrowser->isHidden());
        QVERIFY(!tile.overlay()->transBrowser->isHidden());
        QVERIFY(tile.overlay()->isHidden());
        QCOMPARE(tile.setting(), entry);
        // The placement timer brings the overlay to the surface's top-left corner.
        QVERIFY(tile.overlay()->pos() != tile.surfaceOrigin());
        QTRY_COMPARE(tile.overlay()->pos(), tile.surfaceOrigin());
        // There it stands at no offset: the window's move carries it along at the corner.
        tile.moveWindowBy(QPoint(40, 30));
        QCOMPARE(tile.overlay()->pos(), tile.surfaceOrigin());
    }

    // Each change made in the settings window is told at once, with the whole setting as it
    // is after that change.
    void controlsChangeTheSettingAndTellIt()
    {
        Tile tile(QSize(800, 600));
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        QSignalSpy spy(tile.controller.get(), &OverlayController::settingChanged);
        const auto told = [&spy] { return spy.last().at(0).value<TextSetting>(); };

        QTest::mousePress(options->opacitySlider, Qt::LeftButton, Qt::NoModifier, QPoint(80, 5));
        QCOMPARE(tile.setting().opacity, 80);
        QCOMPARE(told(), tile.setting());
        options->horizontalCombobox->setCurrentIndex(5);
        QCOMPARE(tile.setting().widthIndex, 5);
        QCOMPARE(tile.overlay()->width(), 480);
        QCOMPARE(told(), tile.setting());
        options->verticalCombobox->setCurrentIndex(9);
        QCOMPARE(tile.setting().heightIndex, 9);
        QCOMPARE(tile.overlay()->height(), 600);
        QCOMPARE(told(), tile.setting());
        options->translateCombobox->setCurrentIndex(1);
        QCOMPARE(tile.setting().paneMode, 1);
        QCOMPARE(told(), tile.setting());
        options->translateFitler->setText(QStringLiteral("#"));
        QCOMPARE(tile.setting().filterWords, QStringLiteral("#"));
        QVERIFY(tile.controller->isTranslation(QStringLiteral("#1")));
        QVERIFY(!tile.controller->isTranslation(QStringLiteral("【1】")));
        QCOMPARE(spy.count(), 5);
        QCOMPARE(told(), (TextSetting {true, 80, 5, 9, 1, QStringLiteral("#")}));
    }

    // A replaced setting (a preset import) shows in the overlay and its settings window; it is
    // not the user's change and is told only when a value had to be brought into range.
    void replacedSettingApplies_data()
    {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("told");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("a setting in range is applied without telling") << 60 << 60 << 0 << "background-color:#98000000";
        QTest::newRow("an opacity above range is told as brought into it")
            << 250 << 100 << 1 << "background-color:#fd000000";
    }
    void replacedSettingApplies()
    {
        QFETCH(int, opacity);
        QFETCH(int, applied);
        QFETCH(int, told);
        QFETCH(QString, sheet);
        Tile tile(QSize(1000, 600));
        QSignalSpy spy(tile.controller.get(), &OverlayController::settingChanged);
        TextSetting replacement {false, opacity, 4, 5, 2, QStringLiteral("x")};
        replacement.blockedWords = QStringLiteral("spam");
        tile.controller->applySetting(replacement);

        TextSetting expected = replacement;
        expected.opacity = applied;
        QCOMPARE(tile.setting(), expected);
        QCOMPARE(spy.count(), told);
        if (told > 0)
            QCOMPARE(spy.last().at(0).value<TextSetting>(), expected);
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        QCOMPARE(tile.overlay()->textBrowser->styleSheet(), sheet);
        QCOMPARE(options->horizontalCombobox->currentIndex(), 4);
        QCOMPARE(options->translateCombobox->currentIndex(), 2);
        QCOMPARE(options->blockedWordsEdit->text(), QStringLiteral("spam"));
        QCOMPARE(tile.overlay()->size(), QSize(500, 360));
        QVERIFY(!tile.controller->playDanmu(QStringLiteral("no spam here")));
        tile.overlay()->flushPending();
        QCOMPARE(tile.overlay()->textBrowser->toPlainText(), QString());
    }

    void opacity_data()
    {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("0 from the slider") << 0 << 7 << "background-color:#11000000";
        QTest::newRow("7") << 7 << 7 << "background-color:#11000000";
        QTest::newRow("20") << 20 << 20 << "background-color:#32000000";
        QTest::newRow("50") << 50 << 50 << "background-color:#7e000000";
        QTest::newRow("100") << 100 << 100 << "background-color:#fd000000";
        QTest::newRow("above 100") << 250 << 100 << "background-color:#fd000000";
    }
    void opacity()
    {
        QFETCH(int, opacity);
        QFETCH(int, stored);
        QFETCH(QString, sheet);
        Tile tile(QSize(800, 600));
        QSignalSpy spy(tile.controller.get(), &OverlayController::settingChanged);
        tile.controller->setDanmuOpacity(opacity);
        QCOMPARE(tile.setting().opacity, stored);
        QCOMPARE(tile.overlay()->textBrowser->styleSheet(), sheet);
        QCOMPARE(tile.overlay()->transBrowser->styleSheet(), sheet);
        QCOMPARE(spy.count(), 1);
    }

    void fontRules_data()
    {
        QTest::addColumn<int>("tileWidth");
        QTest::addColumn<int>("widthIndex");
        QTest::addColumn<int>("settingsSize");
        QTest::addColumn<int>("resizeSize");
        QTest::newRow("w 300") << 1000 << 2 << 17 << 16;
        QTest::newRow("w 250") << 1250 << 1 << 17 << 13;
        QTest::newRow("w 200") << 1000 << 1 << 15 << 12;
        QTest::newRow("w 100") << 1000 << 0 << 10 << 12;
        QTest::newRow("w 500") << 1000 << 4 << 17 << 16;
        QTest::newRow("w 280") << 400 << 6 << 17 << 15;
    }
    void fontRules()
    {
        QFETCH(int, tileWidth);
        QFETCH(int, widthIndex);
        QFETCH(int, settingsSize);
        QFETCH(int, resizeSize);
        Tile tile(QSize(tileWidth, 600));
        tile.controller->setHorizontalPercent(widthIndex);
        for (QTextBrowser* pane : {tile.overlay()->textBrowser, tile.overlay()->transBrowser}) {
            QCOMPARE(pane->font().pointSize(), settingsSize);
            QVERIFY(pane->font().bold());
            QCOMPARE(pane->font().family(), QStringLiteral("Microsoft JhengHei"));
        }
        tile.controller->tileResized();
        QCOMPARE(tile.overlay()->textBrowser->font().pointSize(), resizeSize);
        QCOMPARE(tile.overlay()->transBrowser->font().pointSize(), resizeSize);
        // The later call decides.
        tile.controller->setHorizontalPercent(widthIndex);
        QCOMPARE(tile.overlay()->textBrowser->font().pointSize(), settingsSize);
    }

    void sizes()
    {
        Tile tile(QSize(1000, 600), TextSetting {true, 20, 2, 6, 0, "a"});
        QCOMPARE(tile.overlay()->size(), QSize(300, 420));
        tile.widget.resize(500, 300);
        tile.controller->tileResized();
        QCOMPARE(tile.overlay()->size(), QSize(150, 210));
        tile.controller->setVerticalPercent(0);
        QCOMPARE(tile.overlay()->size(), QSize(150, 30));
        tile.controller->setHorizontalPercent(12); // not one of the ten steps
        QCOMPARE(tile.setting().widthIndex, 9);
        QCOMPARE(tile.overlay()->width(), 500);
    }

    void paneMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("danmakuShown");
        QTest::addColumn<bool>("translationShown");
        QTest::newRow("both") << 0 << true << true;
        QTest::newRow("danmaku only") << 1 << true << false;
        QTest::newRow("translation only") << 2 << false << true;
        QTest::newRow("other value changes nothing") << 7 << false << true;
    }
    void paneMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, danmakuShown);
        QFETCH(bool, translationShown);
        Tile tile(QSize(800, 600), TextSetting {true, 20, 2, 6, 2, "a"});
        tile.controller->setTranslateBrowser(mode);
        QCOMPARE(tile.setting().paneMode, mode);
        QCOMPARE(!tile.overlay()->textBrowser->isHidden(), danmakuShown);
        QCOMPARE(!tile.overlay()->transBrowser->isHidden(), translationShown);
    }

    void routing_data()
    {
        QTest::addColumn<QString>("filterWords");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("translation");
        QTest::newRow("bracket") << "【 [ {"
                                 << "【同传】hello" << true;
        QTest::newRow("second word") << "【 [ {"
                                     << "say [hi]" << true;
        QTest::newRow("no word") << "【 [ {"
                                 << "hello" << false;
        QTest::newRow("empty filter text") << ""
                                           << "hello" << true;
        QTest::newRow("doubled blank") << "【  ["
                                       << "hello" << true;
        QTest::newRow("leading blank") << " 【"
                                       << "hello" << true;
        QTest::newRow("trailing blank") << "【 "
                                        << "hello" << true;
        QTest::newRow("word is a substring") << "MTL"
                                             << "(MTL) hello" << true;
    }
    void routing()
    {
        QFETCH(QString, filterWords);
        QFETCH(QString, comment);
        QFETCH(bool, translation);
        Tile tile(QSize(800, 600));
        tile.overlay()->show(); // a hidden overlay keeps its comments waiting
        tile.controller->setTranslateFilter(filterWords);
        QCOMPARE(tile.controller->isTranslation(comment), translation);
        // The tile hands on to the merged translation window exactly what the translation
        // pane gets.
        QCOMPARE(tile.controller->playDanmu(comment), translation);
        tile.overlay()->flushPending();
        QCOMPARE(tile.overlay()->transBrowser->toPlainText(), translation ? comment : QString());
        QCOMPARE(tile.overlay()->textBrowser->toPlainText(), translation ? QString() : comment + "\n");
    }

    // The comment filter as a user sets it in the settings window: a blocked comment goes into
    // neither pane and is not handed on as a translation.
    void filterSetInTheSettingsWindow_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<int>("pane"); // 0 none, 1 danmaku, 2 translation
        QTest::newRow("not blocked") << "广告"
                                     << ""
                                     << "hello" << 1;
        QTest::newRow("blocked word") << "广告"
                                      << ""
                                      << "看广告" << 0;
        QTest::newRow("blocked translation") << "广告"
                                             << ""
                                             << "【广告】" << 0;
        QTest::newRow("translation not blocked") << "广告"
                                                 << ""
                                                 << "【hi】" << 2;
        QTest::newRow("blocked pattern") << ""
                                         << "^\\d+$"
                                         << "23333" << 0;
        QTest::newRow("invalid pattern beside a valid one") << ""
                                                            << "( ^\\d+$"
                                                            << "23333" << 0;
    }
    void filterSetInTheSettingsWindow()
    {
        QFETCH(QString, words);
        QFETCH(QString, patterns);
        QFETCH(QString, comment);
        QFETCH(int, pane);
        Tile tile(QSize(800, 600));
        tile.overlay()->show();
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        QSignalSpy changed(tile.controller.get(), &OverlayController::settingChanged);
        options->blockedWordsEdit->setText(words);
        options->blockedPatternsEdit->setText(patterns);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(tile.setting().blockedWords, words);
        QCOMPARE(tile.setting().blockedPatterns, patterns);
        QCOMPARE(tile.controller->playDanmu(comment), pane == 2);
        tile.overlay()->flushPending();
        QCOMPARE(tile.overlay()->textBrowser->toPlainText(), pane == 1 ? comment + "\n" : QString());
        QCOMPARE(tile.overlay()->transBrowser->toPlainText(), pane == 2 ? comment : QString());
        if (pane == 0)
            QTRY_VERIFY(tile.overlay()->bar->text().contains(QStringLiteral("已屏蔽 1")));
        else
            QVERIFY(!tile.overlay()->bar->text().contains(QStringLiteral("已屏蔽")));
    }

    void invalidPatternIsNamed()
    {
        Tile tile(QSize(800, 600));
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        options->show();
        options->blockedPatternsEdit->setText(QStringLiteral("ok (x"));
        QVERIFY(options->invalidPatternsLabel->isVisible());
        QVERIFY(options->invalidPatternsLabel->text().endsWith(QStringLiteral("(x")));
        QCOMPARE(options->invalidPatternsLabel->textFormat(), Qt::PlainText);
        options->blockedPatternsEdit->setText(QStringLiteral("ok"));
        QVERIFY(!options->invalidPatternsLabel->isVisible());
    }

    // A cap of 5 a second: of a burst of 50 comments within one second, exactly the first five
    // are shown and the rest dropped and counted in the bar; translations are never capped.
    // The second after, five more.
    void capDropsTheRestOfTheSecond()
    {
        Tile tile(QSize(800, 600));
        qint64 now = 5000;
        tile.controller->setClock([&now] { return now; });
        tile.overlay()->show();
        tile.overlay()->optionWidget->capSpin->setValue(5);
        QCOMPARE(tile.setting().capPerSecond, 5);
        for (int i = 0; i < 50; ++i)
            tile.controller->playDanmu(QStringLiteral("c%1;").arg(i));
        QVERIFY(tile.controller->playDanmu(QStringLiteral("【translation】")));
        tile.overlay()->flushPending();
        QCOMPARE(tile.overlay()->textBrowser->toPlainText(), QStringLiteral("c0;\n\nc1;\n\nc2;\n\nc3;\n\nc4;\n"));
        QCOMPARE(tile.overlay()->transBrowser->toPlainText(), QStringLiteral("【translation】"));
        QTRY_VERIFY(tile.overlay()->bar->text().contains(QStringLiteral("超出上限 45")));
        // Just before the second ends, still nothing; once it ended, five more.
        now += 999;
        tile.controller->playDanmu(QStringLiteral("late;"));
        now += 1;
        for (int i = 50; i < 60; ++i)
            tile.controller->playDanmu(QStringLiteral("c%1;").arg(i));
        tile.overlay()->flushPending();
        const QString shown = tile.overlay()->textBrowser->toPlainText();
        QCOMPARE(shown.count(QLatin1Char(';')), 10);
        QVERIFY(shown.endsWith(QStringLiteral("c54;\n")));
        QTRY_VERIFY(tile.overlay()->bar->text().contains(QStringLiteral("超出上限 51")));
        // A new room starts the counts again.
        tile.controller->clearPanes();
        QVERIFY(!tile.overlay()->bar->text().contains(QStringLiteral("超出上限")));
    }

    // A pattern that backtracks without end on a comment of its shape (a pattern from someone
    // else's preset): the comment is kept off the panes and counted as blocked, and the settings
    // window names the pattern as out of budget until the patterns are edited.
    void exhaustedPatternIsNamed()
    {
        Tile tile(QSize(800, 600));
        tile.overlay()->show();
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        options->show();
        options->blockedPatternsEdit->setText(QStringLiteral("^\\d{5,}$ (a|aa)+$"));
        QVERIFY(!options->exhaustedPatternsLabel->isVisible());
        QVERIFY(!tile.controller->playDanmu(QString(40, QLatin1Char('a')) + QStringLiteral("b")));
        QVERIFY(!tile.controller->playDanmu(QStringLiteral("hello")));
        tile.overlay()->flushPending();
        QCOMPARE(tile.overlay()->textBrowser->toPlainText(), QStringLiteral("hello\n"));
        QTRY_VERIFY(tile.overlay()->bar->text().contains(QStringLiteral("已屏蔽 1")));
        QVERIFY(options->exhaustedPatternsLabel->isVisible());
        QVERIFY(options->exhaustedPatternsLabel->text().endsWith(QStringLiteral("：(a|aa)+$")));
        QVERIFY(options->exhaustedPatternsLabel->text().contains(QStringLiteral("超出上限")));
        QCOMPARE(options->exhaustedPatternsLabel->textFormat(), Qt::PlainText);
        options->blockedPatternsEdit->setText(QStringLiteral("^\\d{5,}$ (a|b)+$"));
        QVERIFY(!options->exhaustedPatternsLabel->isVisible());
    }

    // A stored filter comes back into the settings window and works from the start.
    void storedFilterApplies()
    {
        TextSetting stored;
        stored.blockedWords = QStringLiteral("spam");
        stored.blockedPatterns = QStringLiteral("x{3}");
        stored.capPerSecond = 7;
        Tile tile(QSize(800, 600), stored);
        tile.overlay()->show();
        danmaku::TextOpation* options = tile.overlay()->optionWidget.get();
        QCOMPARE(options->blockedWordsEdit->text(), QStringLiteral("spam"));
        QCOMPARE(options->blockedPatternsEdit->text(), QStringLiteral("x{3}"));
        QCOMPARE(options->capSpin->value(), 7);
        QVERIFY(!tile.controller->playDanmu(QStringLiteral("SPAM!")));
        QVERIFY(!tile.controller->playDanmu(QStringLiteral("axxxb")));
        tile.overlay()->flushPending();
        QCOMPARE(tile.overlay()->textBrowser->toPlainText(), QString());
    }

    void hiddenTranslationPaneStillFilled()
    {
        Tile tile(QSize(800, 600));
        tile.overlay()->show();
        tile.controller->setTranslateBrowser(1);
        tile.controller->playDanmu(QStringLiteral("【x】"));
        QTRY_COMPARE(tile.overlay()->transBrowser->toPlainText(), QStringLiteral("【x】"));
    }

    void placement_data()
    {
        QTest::addColumn<int>("widthIndex");
        QTest::addColumn<QPoint>("offset"); // wanted position relative to the surface
        QTest::addColumn<QPoint>("expected");
        // Surface 800 x 600, overlay 240 x 420 for indices 2 and 6.
        QTest::newRow("inside") << 2 << QPoint(100, 50) << QPoint(100, 50);
        QTest::newRow("past the left edge") << 2 << QPoint(-30, 50) << QPoint(0, 50);
        QTest::newRow("past the right edge") << 2 << QPoint(700, 50) << QPoint(560, 50);
        QTest::newRow("past the bottom") << 2 << QPoint(10, 300) << QPoint(10, 180);
        QTest::newRow("above the top") << 2 << QPoint(10, -80) << QPoint(10, 0);
        QTest::newRow("wider than the surface") << 9 << QPoint(100, 50) << QPoint(0, 0);
    }
    void placement()
    {
        QFETCH(int, widthIndex);
        QFETCH(QPoint, offset);
        QFETCH(QPoint, expected);
        Tile tile(QSize(800, 600), TextSetting {true, 20, 2, 6, 0, "a"});
        if (widthIndex == 9)
            tile.overlay()->resize(900, 100);
        const QPoint v = tile.surfaceOrigin();
        tile.controller->moveTextBrowser(v + offset);
        QCOMPARE(tile.overlay()->pos(), v + expected);
        // The offset is kept when the window moves.
        tile.moveWindowBy(QPoint(25, 15));
        QCOMPARE(tile.offset(), expected);
    }

    void barDragIsClamped()
    {
        Tile tile(QSize(800, 600), TextSetting {true, 20, 2, 6, 0, "a"});
        const QPoint v = tile.surfaceOrigin();
        tile.controller->moveTextBrowser(v + QPoint(50, 40));
        emit tile.overlay()->bar->moveSignal(QPoint(-200, 10));
        QCOMPARE(tile.overlay()->pos(), v + QPoint(0, 50));
        tile.moveWindowBy(QPoint(-20, 35));
        QCOMPARE(tile.offset(), QPoint(0, 50));
    }

    void tileMoveCarriesTheOverlay()
    {
        Tile tile(QSize(800, 600));
        tile.controller->moveTextBrowser(tile.surfaceOrigin() + QPoint(30, 20));
        tile.widget.move(400, 300);
        tile.controller->tileMoved();
        QCOMPARE(tile.overlay()->pos(), tile.surfaceOrigin() + QPoint(30, 20));
        // And again: the offset stays what it was.
        tile.moveWindowBy(QPoint(-100, 50));
        QCOMPARE(tile.offset(), QPoint(30, 20));
        // The surface of a tile that is about to stand elsewhere: the overlay goes there, at
        // the same place on it.
        tile.controller->moveWithSurfaceTo(QPoint(900, 700));
        QCOMPARE(tile.overlay()->pos(), QPoint(930, 720));
    }

    // A tile that moves inside its window, as a swap moves it to another cell, with a video
    // surface that has a native window of its own, as the player needs: the overlay comes
    // along at its place on the surface.
    void overlayFollowsATileMovedInItsWindow()
    {
        QWidget window;
        window.setGeometry(100, 80, 1000, 700);
        auto* tile = new QWidget(&window);
        tile->setGeometry(0, 0, 400, 300);
        auto* picture = new QWidget(tile);
        picture->setGeometry(0, 0, 400, 300);
        picture->winId();
        TextSetting setting {true, 20, 2, 6, 0, "a"};
        auto* controller = new OverlayController(tile, setting, picture);
        new Forwarder(tile, controller);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        controller->moveTextBrowser(picture->mapToGlobal(QPoint(0, 0)) + QPoint(30, 20));
        QCOMPARE(controller->overlay()->pos(), window.mapToGlobal(QPoint(30, 20)));

        tile->move(500, 300);
        QCOMPARE(controller->overlay()->pos(), window.mapToGlobal(QPoint(530, 320)));
        tile->setGeometry(100, 50, 500, 400);
        QCOMPARE(controller->overlay()->pos(), window.mapToGlobal(QPoint(130, 70)));
    }

    void resizeKeepsTheOverlayInside()
    {
        Tile tile(QSize(800, 600), TextSetting {true, 20, 4, 4, 0, "a"});
        tile.controller->moveTextBrowser(tile.surfaceOrigin() + QPoint(400, 300));
        tile.widget.resize(600, 400);
        tile.surface->resize(600, 400);
        tile.controller->tileResized();
        QCOMPARE(tile.overlay()->size(), QSize(300, 200));
        QCOMPARE(tile.overlay()->pos(), tile.surfaceOrigin() + QPoint(300, 200));
    }

    void initialPlacementStopsItsTimer()
    {
        Tile tile(QSize(800, 600));
        tile.controller->moveTextBrowser(tile.surfaceOrigin() + QPoint(100, 100));
        QTRY_COMPARE(tile.overlay()->pos(), tile.surfaceOrigin());
        // Once in its corner the overlay is the user's again: the timer stopped, and what the
        // user does with the overlay then stays. Its last round comes one interval after the
        // one that moved the overlay.
        QTest::qWait(10 * OverlayController::kPlacementInterval);
        emit tile.overlay()->bar->moveSignal(QPoint(100, 100));
        QCOMPARE(tile.offset(), QPoint(100, 100));
        QTest::qWait(10 * OverlayController::kPlacementInterval);
        QCOMPARE(tile.offset(), QPoint(100, 100));

        // A new stream brings it back to the corner again, once.
        tile.controller->startPlacement();
        QTRY_COMPARE(tile.overlay()->pos(), tile.surfaceOrigin());
        QTest::qWait(10 * OverlayController::kPlacementInterval);
        emit tile.overlay()->bar->moveSignal(QPoint(60, 40));
        QTest::qWait(10 * OverlayController::kPlacementInterval);
        QCOMPARE(tile.offset(), QPoint(60, 40));
    }

    // The overlay that the placement brought to its corner stays there when the window
    // moves or its tile swaps places, whatever offset it had before.
    void placedOverlayStaysInItsCorner()
    {
        Tile tile(QSize(800, 600), TextSetting {true, 20, 2, 6, 0, "a"});
        tile.controller->moveTextBrowser(tile.surfaceOrigin() + QPoint(500, 170));
        QCOMPARE(tile.offset(), QPoint(500, 170));
        tile.controller->startPlacement();
        QTRY_COMPARE(tile.overlay()->pos(), tile.surfaceOrigin());
        tile.moveWindowBy(QPoint(30, 20));
        QCOMPARE(tile.offset(), QPoint(0, 0));
        tile.controller->moveWithSurfaceTo(QPoint(900, 700));
        QCOMPARE(tile.overlay()->pos(), QPoint(900, 700));
    }

    // A super chat is pinned unless the tile's filter keeps its message off, and then it is
    // counted as blocked; the comments' cap never drops one; a new room unpins them all.
    void superChatsPassTheFilter()
    {
        Tile tile(QSize(800, 600), TextSetting {true, 20, 2, 6, 0, "a"});
        tile.overlay()->show();
        tile.controller->setBlockedWords(QStringLiteral("坏"));
        tile.controller->setCommentCap(1);
        for (int k = 0; k < 5; ++k)
            tile.controller->playDanmu(QStringLiteral("flood %1").arg(k));
        danmaku::SuperChat chat;
        chat.message = QStringLiteral("好听");
        chat.seconds = 60;
        chat.priceYuan = 30;
        for (qint64 id : {1, 2}) {
            chat.id = id;
            tile.controller->showSuperChat(chat);
        }
        chat.id = 3;
        chat.message = QStringLiteral("坏话");
        tile.controller->showSuperChat(chat);
        const danmaku::SuperChatPins* pins = tile.overlay()->superChats;
        QCOMPARE(pins->pinnedIds(), (std::vector<qint64> {2, 1}));
        QTRY_VERIFY(tile.overlay()->bar->text().contains(QStringLiteral("已屏蔽 1")));

        tile.controller->removeSuperChat(2);
        QCOMPARE(pins->pinnedIds(), (std::vector<qint64> {1}));
        tile.controller->clearPanes();
        QVERIFY(pins->pinnedIds().empty());
    }

    void showAndClose()
    {
        Tile tile(QSize(800, 600), TextSetting {false, 20, 2, 6, 0, "a"});
        QSignalSpy spy(tile.controller.get(), &OverlayController::settingChanged);
        tile.controller->showDanmu();
        QVERIFY(tile.overlay()->isVisible());
        QVERIFY(tile.setting().shown);
        tile.controller->showDanmu();
        QVERIFY(tile.overlay()->isHidden());
        QVERIFY(!tile.setting().shown);
        QCOMPARE(spy.count(), 2);

        // The overlay's own close button is a change of the setting like the button's: told,
        // so that it is kept.
        tile.controller->showDanmu();
        tile.overlay()->closeButton->click();
        QVERIFY(tile.overlay()->isHidden());
        QVERIFY(!tile.setting().shown);
        QCOMPARE(spy.count(), 4);
        QVERIFY(!spy.last().at(0).value<TextSetting>().shown);
    }
};

QTEST_MAIN(TestOverlayController)
#include "test_overlay_controller.moc"
