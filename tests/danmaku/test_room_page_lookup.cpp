/*
 * Feeds danmaku::RoomPageLookup::roomIdFromPage a table of page texts and checks the id it picks,
 * passing "123" as the second argument in every row.
 */
#include "danmaku/RoomPageLookup.h"

#include <QtTest>

// The room page's line rule, without a network.
class TestRoomPageLookup : public QObject
{
    Q_OBJECT

private slots:
    void lineRule_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << "<script>\n\"room_info\":{\"roomid\":21919321,\n\"short_id\":123}"
                                  << "21919321";
        // Across lines, the last line that holds the key decides (222 over 111). Within one line
        // the first occurrence decides (333 over 444, in the next row).
        QTest::newRow("last line wins") << "\"roomid\":111,\nother\n\"roomid\":222,x\n"
                                        << "222";
        QTest::newRow("key twice in a line") << "{\"roomid\":333,\"roomid\":444,}"
                                             << "333";
        QTest::newRow("blanks kept") << "\"roomid\": 55 ,\"uid\":1"
                                     << " 55 ";
        QTest::newRow("no comma: to the line end") << "a\n\"roomid\":777}\nb"
                                                   << "777}";
        // The "no key" and "empty page" rows expect the second argument back. The "key at the very
        // end" row expects an empty string instead, so a key with nothing after it is not read as
        // a missing key.
        QTest::newRow("no key") << "<html>\"room_id\":5,</html>"
                                << "123";
        QTest::newRow("empty page") << ""
                                    << "123";
        QTest::newRow("key at the very end") << "x\"roomid\":"
                                             << "";
    }
    void lineRule()
    {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        QCOMPARE(danmaku::RoomPageLookup::roomIdFromPage(page, "123"), expected);
    }
};

QTEST_APPLESS_MAIN(TestRoomPageLookup)
#include "test_room_page_lookup.moc"
