/*
 * Table-driven tests of the pure page readers in RoomListPages, run without the simulator or any
 * network. Each reader takes a raw answer body and returns a value that tests false when the
 * answer has the wrong shape, and whose contents are compared only when it tests true. A single
 * bad entry refuses the whole page rather than yielding the good entries. Empty, null or missing
 * lists are accepted and give no rows.
 */
#include "cards/RoomListPages.h"

#include <QtTest>

using cards::RoomRows;

// The readers of the hot lists, followings, followed rooms and the streamer list page: what
// they take from good answers, and that an answer of the wrong shape gives nothing at all.
class TestRoomListPages : public QObject
{
    Q_OBJECT

private slots:
    void hotListPage_data();
    void hotListPage();
    void followingsPage_data();
    void followingsPage();
    void followedRoomsInFollowedOrder();
    void followedRoomsRefused_data();
    void followedRoomsRefused();
    void streamerListPage_data();
    void streamerListPage();
};

void TestRoomListPages::hotListPage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<RoomRows>("rows");

    // Room ids may come as numbers or as text ("22"). Key order inside an entry does not matter,
    // and extra fields such as online are ignored.
    QTest::newRow("two entries") << QByteArray(
        R"({"code":0,"data":{"list":[{"roomid":21,"uname":"甲","title":"t1","online":3},)"
        R"({"uname":"乙","title":"t2","roomid":"22"}]}})")
                                 << true << RoomRows({{"甲", "t1", "21"}, {"乙", "t2", "22"}});
    QTest::newRow("empty list") << QByteArray(R"({"data":{"list":[]}})") << true << RoomRows();
    QTest::newRow("null list") << QByteArray(R"({"data":{"list":null}})") << true << RoomRows();
    QTest::newRow("no list") << QByteArray(R"({"data":{"has_more":0}})") << true << RoomRows();
    // The refusals: a body that is not JSON, no data, null data, a list that is not an array, an
    // entry without roomid, a uname that is not text, and a fractional roomid.
    QTest::newRow("not json") << QByteArray("<html>busy</html>") << false << RoomRows();
    QTest::newRow("no data") << QByteArray(R"({"code":-400})") << false << RoomRows();
    QTest::newRow("data null") << QByteArray(R"({"data":null})") << false << RoomRows();
    QTest::newRow("list not a list") << QByteArray(R"({"data":{"list":{"a":1}}})") << false << RoomRows();
    QTest::newRow("entry without roomid")
        << QByteArray(R"({"data":{"list":[{"roomid":1,"uname":"a","title":"t"},{"uname":"b","title":"t"}]}})") << false
        << RoomRows();
    QTest::newRow("uname not text") << QByteArray(R"({"data":{"list":[{"roomid":1,"uname":[],"title":"t"}]}})") << false
                                    << RoomRows();
    QTest::newRow("roomid fractional") << QByteArray(R"({"data":{"list":[{"roomid":1.5,"uname":"a","title":"t"}]}})")
                                       << false << RoomRows();
}

void TestRoomListPages::hotListPage()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(RoomRows, rows);
    QString error;
    const auto read = cards::readHotListPage(answer, &error);
    QCOMPARE(bool(read), ok);
    if (ok)
        QCOMPARE(*read, rows);
    else
        QVERIFY(!error.isEmpty());
}

void TestRoomListPages::followingsPage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<qint64>>("mids");

    // Mids keep their order and duplicates, so 7, 3, 7 stays 7, 3, 7.
    QTest::newRow("ids in order") << QByteArray(R"({"data":{"list":[{"mid":7},{"mid":3,"uname":"x"},{"mid":7}]}})")
                                  << true << QList<qint64>({7, 3, 7});
    QTest::newRow("empty") << QByteArray(R"({"data":{"list":[]}})") << true << QList<qint64>();
    // Null data is refused, as are a mid given as text and a list entry that is not an object.
    QTest::newRow("private list") << QByteArray(R"({"code":22115,"message":"x","data":null})") << false
                                  << QList<qint64>();
    QTest::newRow("mid as text") << QByteArray(R"({"data":{"list":[{"mid":"7"}]}})") << false << QList<qint64>();
    QTest::newRow("entry not object") << QByteArray(R"({"data":{"list":[7]}})") << false << QList<qint64>();
}

void TestRoomListPages::followingsPage()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QList<qint64>, mids);
    const auto read = cards::readFollowingsPage(answer);
    QCOMPARE(bool(read), ok);
    if (ok)
        QCOMPARE(*read, mids);
}

void TestRoomListPages::followedRoomsInFollowedOrder()
{
    // The answer lists users in its own order; rows follow the followed order, an id followed
    // twice gives two rows and a user without a room gives none.
    const QByteArray answer = R"({"code":0,"data":{
        "30":{"uname":"丙","title":"t3","room_id":300},
        "10":{"uname":"甲","title":"t1","room_id":100,"live_status":1}}})";
    // Ids 10, 20, 30, 10 give rows for 10, 30 and 10 again. Id 20 is absent from the answer, so it
    // gives no row.
    const auto rows = cards::readFollowedRooms(answer, {10, 20, 30, 10});
    QVERIFY(rows);
    QCOMPARE(*rows, RoomRows({{"甲", "t1", "100"}, {"丙", "t3", "300"}, {"甲", "t1", "100"}}));

    // Data given as an empty array is read as "no rooms", not as a refusal.
    const auto none = cards::readFollowedRooms(R"({"code":0,"data":[]})", {10});
    QVERIFY(none);
    QVERIFY(none->isEmpty());
}

void TestRoomListPages::followedRoomsRefused_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("not json") << QByteArray("{");
    QTest::newRow("no data") << QByteArray(R"({"code":0})");
    QTest::newRow("data a number") << QByteArray(R"({"data":5})");
    QTest::newRow("entry without room_id") << QByteArray(R"({"data":{"10":{"uname":"a","title":"t"}}})");
    QTest::newRow("entry not object") << QByteArray(R"({"data":{"10":"a"}})");
}

// Both the false result and a non-empty error message are required.
void TestRoomListPages::followedRoomsRefused()
{
    QFETCH(QByteArray, answer);
    QString error;
    QVERIFY(!cards::readFollowedRooms(answer, {10}, &error));
    QVERIFY(!error.isEmpty());
}

void TestRoomListPages::streamerListPage_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("lines");

    // After each line-number marker, the next three lines give name, room and group. The cases
    // show a cell's text taken after its first '>' and cut at a later '<' or '>' or at the line
    // end. Each row ends in a newline.
    QTest::newRow("two rows") << QByteArray(
        "<table>\n"
        "<td id=\"L1\" class=\"blob-num js-line-number\" data-line-number=\"1\"></td>\n"
        "<td class=\"blob-code\">甲</td>\n"
        "<td>1001</td>\n"
        "<td>个人势</td>\n"
        "<td class=\"blob-num js-line-number\"></td>\n"
        "<td>乙</td>\n"
        "<td>1002\n"
        "<td>社团>x</td>\n"
        "</table>\n") << true << QStringList({"甲,1001,个人势\n", "乙,1002,社团\n"});
    // A page without a marker is read as an empty list. A marker with fewer than three lines after
    // it is refused, as is a cell line without '>'.
    QTest::newRow("no marker") << QByteArray("name,1,group\n") << true << QStringList();
    QTest::newRow("marker too close to the end")
        << QByteArray("blob-num js-line-number\n<td>a</td>\n<td>1</td>") << false << QStringList();
    QTest::newRow("cell without >") << QByteArray("blob-num js-line-number\n<td>a</td>\nplain\n<td>g</td>\n") << false
                                    << QStringList();
    QTest::newRow("empty page") << QByteArray() << true << QStringList();
}

void TestRoomListPages::streamerListPage()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, ok);
    QFETCH(QStringList, lines);
    const auto read = cards::readStreamerListPage(page);
    QCOMPARE(bool(read), ok);
    if (ok)
        QCOMPARE(*read, lines);
}

// No application object is created, since the readers need none.
QTEST_APPLESS_MAIN(TestRoomListPages)
#include "test_room_list_pages.moc"
