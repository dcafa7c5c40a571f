#include "app/ControlBar.h"
#include "app/ScrollArea.h"
#include "cards/CoverLabel.h"
#include "cards/OutlinedLabel.h"
#include "widgets/PushButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QtTest>
#include <memory>

using app::ControlBar;

// Right clicks on the control bar and on the cards in its strip, in a main window as the
// program has one: the card's own menu opens, and nothing else.
class TestControlBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void contextMenuRequestOpensNoMenu_data();
    void contextMenuRequestOpensNoMenu();
    void rightPressOnACardOpensOnlyTheCardsMenu();

private:
    QWidget* target(const QString& name) const;

    std::unique_ptr<QMainWindow> window;
    ControlBar* bar = nullptr;
    cards::CoverLabel* card = nullptr;
};

namespace {

// Closes whatever popup is open, so that a failed check leaves no menu behind for the next.
QStringList closePopups()
{
    QStringList seen;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        QStringList entries;
        if (auto* menu = qobject_cast<QMenu*>(popup))
            for (QAction* action : menu->actions())
                entries << (action->text().isEmpty() ? QStringLiteral("(no text)") : action->text());
        seen << QStringLiteral("%1 [%2]").arg(
            QString::fromLatin1(popup->metaObject()->className()), entries.join(QStringLiteral(", ")));
        popup->close();
    }
    return seen;
}

} // namespace

void TestControlBar::init()
{
    window = std::make_unique<QMainWindow>();
    bar = new ControlBar(50, window.get());
    window->addToolBar(bar);
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    card = new cards::CoverLabel(QStringLiteral("8001"));
    row->addWidget(card);
    row->addStretch(1);
    strip->resize(600, 100);
    bar->scrollArea->setWidget(strip);
    window->setCentralWidget(new QWidget);
    window->resize(1200, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(card->isVisible());
}

void TestControlBar::cleanup()
{
    closePopups();
    window.reset();
}

QWidget* TestControlBar::target(const QString& name) const
{
    if (name == QLatin1String("card"))
        return card;
    if (name == QLatin1String("card's name"))
        return card->titleLabel;
    if (name == QLatin1String("strip"))
        return bar->scrollArea->viewport();
    if (name == QLatin1String("bar"))
        return bar;
    if (name == QLatin1String("play button"))
        return bar->play;
    if (name == QLatin1String("empty label"))
        return bar->spacer;
    return nullptr;
}

void TestControlBar::contextMenuRequestOpensNoMenu_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("reason");
    for (const char* where : {"card", "card's name", "strip", "bar", "play button", "empty label"}) {
        QTest::addRow("%s, mouse", where) << QString::fromUtf8(where) << int(QContextMenuEvent::Mouse);
        QTest::addRow("%s, menu key", where) << QString::fromUtf8(where) << int(QContextMenuEvent::Keyboard);
    }
}

// The request the window system sends after a right click (or the menu key) travels up
// from the widget under the pointer; it must end at the bar.
void TestControlBar::contextMenuRequestOpensNoMenu()
{
    QFETCH(QString, where);
    QFETCH(int, reason);
    QWidget* widget = target(where);
    QVERIFY(widget);
    const QPoint pos = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Reason(reason), pos, widget->mapToGlobal(pos));
    QApplication::sendEvent(widget, &event);
    const QStringList opened = closePopups();
    QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QStringLiteral("; "))));
    QVERIFY(bar->isVisible());
}

// A right press on a card opens the card's menu at once; once it is dismissed, the window
// system's request for a context menu follows, and no second menu may open.
void TestControlBar::rightPressOnACardOpensOnlyTheCardsMenu()
{
    QStringList cardMenu;
    QTimer closer; // goes with this test, should the menu never open
    closer.setSingleShot(true);
    connect(&closer, &QTimer::timeout, this, [&] { cardMenu = closePopups(); });
    closer.start(300);
    const QPoint pos = card->mapTo(window.get(), card->rect().center());
    QTest::mousePress(window->windowHandle(), Qt::RightButton, Qt::NoModifier, pos);
    const QStringList second = closePopups();
    QTest::mouseRelease(window->windowHandle(), Qt::RightButton, Qt::NoModifier, pos);

    QCOMPARE(cardMenu.size(), 1);
    QVERIFY2(cardMenu.first().contains(QStringLiteral("添加至窗口 ►")), qPrintable(cardMenu.first()));
    QVERIFY2(second.isEmpty(), qPrintable(second.join(QStringLiteral("; "))));
    QVERIFY(bar->isVisible());
}

QTEST_MAIN(TestControlBar)
#include "test_control_bar.moc"
