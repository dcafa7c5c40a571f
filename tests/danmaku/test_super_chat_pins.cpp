// Super chats pinned over an overlay, as a viewer sees them: newest first, three at most with
// a count of the rest, each for its own time, in colours that read.
#include "danmaku/SuperChatPins.h"

#include <QLabel>
#include <QtTest>

using danmaku::SuperChat;
using danmaku::SuperChatPins;

namespace {

SuperChat chat(qint64 id, int seconds = 60, const QString& message = QStringLiteral("m"))
{
    SuperChat c;
    c.id = id;
    c.senderUid = 100 + id;
    c.senderName = QStringLiteral("听众%1").arg(id);
    c.message = message;
    c.priceYuan = 30;
    c.seconds = seconds;
    return c;
}

// The sender lines the viewer sees, top to bottom.
QStringList shownHeads(const SuperChatPins& pins)
{
    QList<QLabel*> heads = pins.findChildren<QLabel*>(QStringLiteral("superChatHead"));
    heads.erase(
        std::remove_if(heads.begin(), heads.end(), [&](QLabel* l) { return !l->isVisibleTo(&pins); }), heads.end());
    std::sort(heads.begin(), heads.end(),
        [](QLabel* a, QLabel* b) { return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y(); });
    QStringList texts;
    for (QLabel* head : heads)
        texts << head->text();
    return texts;
}

} // namespace

class TestSuperChatPins : public QObject
{
    Q_OBJECT

private slots:
    void newestFirstThreeAtMost()
    {
        QWidget overlay;
        overlay.resize(300, 600);
        auto* pins = new SuperChatPins(&overlay);
        pins->setGeometry(0, 0, 300, 600);
        overlay.show();
        QVERIFY(pins->isHidden());

        for (qint64 id = 1; id <= 5; ++id)
            pins->pin(chat(id));
        QVERIFY(pins->isVisible());
        QCOMPARE(pins->pinnedIds(), (std::vector<qint64> {5, 4, 3, 2, 1}));
        QTRY_COMPARE(shownHeads(*pins), (QStringList {"听众5  30元", "听众4  30元", "听众3  30元"}));
        QCOMPARE(pins->moreText(), QStringLiteral("还有 2 条醒目留言"));

        // Taken back by the service; and one sent again comes to the top, once.
        pins->remove(4);
        pins->pin(chat(2));
        QCOMPARE(pins->pinnedIds(), (std::vector<qint64> {2, 5, 3, 1}));
        QTRY_COMPARE(shownHeads(*pins), (QStringList {"听众2  30元", "听众5  30元", "听众3  30元"}));
        QCOMPARE(pins->moreText(), QStringLiteral("还有 1 条醒目留言"));
        pins->remove(99);
        QCOMPARE(pins->pinnedIds().size(), std::size_t(4));

        pins->clear();
        QVERIFY(pins->pinnedIds().empty());
        QVERIFY(pins->isHidden());
    }

    // Each leaves after its own time; one of no time is not pinned at all.
    void eachLeavesAfterItsTime()
    {
        SuperChatPins pins;
        pins.show();
        pins.pin(chat(1, 60));
        pins.pin(chat(2, 1));
        pins.pin(chat(3, 0));
        QCOMPARE(pins.pinnedIds(), (std::vector<qint64> {2, 1}));
        QTRY_COMPARE_WITH_TIMEOUT(pins.pinnedIds(), (std::vector<qint64> {1}), 10000);
        QVERIFY(pins.isVisible());
    }

    // Names and messages are text, whatever they hold; fractional prices keep their fraction.
    void textStaysText()
    {
        SuperChatPins pins;
        SuperChat markup = chat(1, 60, QStringLiteral("<b>粗</b><img src=x>"));
        markup.senderName = QStringLiteral("<i>名</i>");
        markup.priceYuan = 0.5;
        pins.pin(markup);
        pins.show();
        const auto* head = pins.findChild<QLabel*>(QStringLiteral("superChatHead"));
        const auto* message = pins.findChild<QLabel*>(QStringLiteral("superChatMessage"));
        QVERIFY(head && message);
        QCOMPARE(head->textFormat(), Qt::PlainText);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(head->text(), QStringLiteral("<i>名</i>  0.5元"));
        QCOMPARE(message->text(), QStringLiteral("<b>粗</b><img src=x>"));
    }

    // The text colour on each background: the message's own where it reads, else black or
    // white, whichever reads.
    void coloursThatRead_data()
    {
        QTest::addColumn<uint>("background");
        QTest::addColumn<uint>("colour");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<uint>("readable");
        QTest::newRow("the service's light blue, its pale text") << 0xEDF5FFu << 0xA3F6FFu << false << 0x000000u;
        QTest::newRow("the service's dark band, white text") << 0x2A60B2u << 0xFFFFFFu << true << 0xFFFFFFu;
        QTest::newRow("black on yellow") << 0xFFD700u << 0x000000u << true << 0x000000u;
        QTest::newRow("pale grey on white") << 0xFFFFFFu << 0xDDDDDDu << false << 0x000000u;
        QTest::newRow("white on black") << 0x000000u << 0xFFFFFFu << true << 0xFFFFFFu;
    }
    void coloursThatRead()
    {
        QFETCH(uint, background);
        QFETCH(uint, colour);
        QFETCH(bool, reads);
        QFETCH(uint, readable);
        QCOMPARE(SuperChatPins::reads(colour, background), reads);
        QCOMPARE(uint(SuperChatPins::readableOn(background)), readable);
        QVERIFY(SuperChatPins::reads(SuperChatPins::readableOn(background), background));
    }
};

QTEST_MAIN(TestSuperChatPins)
#include "test_super_chat_pins.moc"
