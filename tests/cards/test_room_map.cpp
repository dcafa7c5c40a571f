/*
 * Checks RoomMap, which keeps room ids in the order they were first inserted, refuses duplicates
 * and holds a pinned flag for each id. insert reports whether the id was new, and setPinned and
 * remove report whether the id was there, so each test checks both the returned flag and the
 * resulting order and pins.
 */
#include "cards/RoomMap.h"

#include <QtTest>

using cards::RoomMap;

class TestRoomMap : public QObject
{
    Q_OBJECT
private slots:
    void keepsInsertionOrderWithoutDuplicates()
    {
        RoomMap rooms;
        QVERIFY(rooms.insert(QStringLiteral("30")));
        QVERIFY(rooms.insert(QStringLiteral("10"), true));
        QVERIFY(rooms.insert(QStringLiteral("20")));
        QVERIFY(!rooms.insert(QStringLiteral("30"), true)); // already there: neither moved nor pinned
        QCOMPARE(rooms.roomIds(), QStringList({"30", "10", "20"}));
        QVERIFY(!rooms.isPinned(QStringLiteral("30")));
        QVERIFY(rooms.isPinned(QStringLiteral("10")));
    }

    void removesAndPinsByRoomId()
    {
        RoomMap rooms;
        for (const char* id : {"1", "2", "3"})
            rooms.insert(QString::fromLatin1(id));
        QVERIFY(rooms.setPinned(QStringLiteral("3"), true));
        // Pinning an id that was never inserted fails and adds nothing: "9" is absent from roomIds
        // below.
        QVERIFY(!rooms.setPinned(QStringLiteral("9"), true));
        QVERIFY(rooms.remove(QStringLiteral("2")));
        QVERIFY(!rooms.remove(QStringLiteral("2")));
        QCOMPARE(rooms.roomIds(), QStringList({"1", "3"}));
        QVERIFY(rooms.isPinned(QStringLiteral("3")));
        QVERIFY(!rooms.contains(QStringLiteral("2")));
        // Once removed, an id is neither contained nor pinned, and a second remove of it reports
        // false.
        QVERIFY(!rooms.isPinned(QStringLiteral("2")));
    }
};

QTEST_APPLESS_MAIN(TestRoomMap)
#include "test_room_map.moc"
