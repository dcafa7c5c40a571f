#include "danmaku/RoomFeeds.h"
#include "service/ServiceSession.h"
#include "support/LiveSim.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using danmaku::RoomFeed;
using danmaku::RoomFeeds;

namespace {

const char* kScenario = R"({
    "rooms": [
        {"roomId": 5050, "shortId": 0, "uid": 2, "title": "b", "liveStatus": 1},
        {"roomId": 6060, "shortId": 0, "uid": 3, "title": "c", "liveStatus": 1},
        {"roomId": 7001, "shortId": 0, "uid": 11, "title": "d", "liveStatus": 1},
        {"roomId": 7002, "shortId": 0, "uid": 12, "title": "e", "liveStatus": 1},
        {"roomId": 7003, "shortId": 0, "uid": 13, "title": "f", "liveStatus": 1},
        {"roomId": 7004, "shortId": 0, "uid": 14, "title": "g", "liveStatus": 1},
        {"roomId": 7005, "shortId": 0, "uid": 15, "title": "h", "liveStatus": 1},
        {"roomId": 7006, "shortId": 0, "uid": 16, "title": "i", "liveStatus": 1},
        {"roomId": 7007, "shortId": 0, "uid": 17, "title": "j", "liveStatus": 1}
    ]
})";

const QString kRoom = QStringLiteral("5050");
const QString kOtherRoom = QStringLiteral("6060");

void sendComment(LiveSim& sim, const QString& room, const QString& text)
{
    const nlohmann::ordered_json body {{"roomId", room.toStdString()}, {"texts", {text.toStdString()}}};
    sim.control("comment", QByteArray::fromStdString(body.dump()));
}

// The texts a feed handed on, with the room each was credited to: "room: text".
QStringList heard(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& call : spy)
        texts << call.at(0).toString() + QStringLiteral(": ") + call.at(1).value<danmaku::Comment>().text;
    return texts;
}

// The threads of this process now.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

// The run's comment feeds, seen from the simulator's side: how many connections join a room
// for however many listeners, and which listener hears which comment.
class TestRoomFeeds : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LiveSim> sim;

private slots:
    void initTestCase()
    {
        sim = std::make_unique<LiveSim>(kScenario);
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
    }

    void init()
    {
        sim->control("faults/clear", "{}");
        sim->control("set", R"({"protocol": "classic"})");
        sim->useEndpoints();
        service::ServiceSession::instance().reset();
        sim->clearLog();
    }

    // Three listeners of one room hold one connection, and each hears every comment once.
    void listenersOfARoomShareOneConnection()
    {
        RoomFeeds feeds;
        std::vector<std::unique_ptr<RoomFeed>> listeners;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (int i = 0; i < 3; ++i) {
            listeners.push_back(feeds.subscribe(kRoom));
            spies.push_back(std::make_unique<QSignalSpy>(listeners.back().get(), &RoomFeed::comment));
        }
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        sendComment(*sim, kRoom, QStringLiteral("one"));
        sendComment(*sim, kRoom, QStringLiteral("two"));
        for (const auto& spy : spies)
            QTRY_COMPARE_WITH_TIMEOUT(heard(*spy), (QStringList {"5050: one", "5050: two"}), 10000);
        QCOMPARE(sim->connectionCount(kRoom), 1);
        QCOMPARE(sim->danmakuJoins(5050), 1);
    }

    // The connection outlives every listener but the last; the last one leaving ends it, and
    // a listener coming after that joins the room afresh.
    void theConnectionEndsWithTheLastListener()
    {
        RoomFeeds feeds;
        auto first = feeds.subscribe(kRoom);
        auto second = feeds.subscribe(kRoom);
        QSignalSpy secondHeard(second.get(), &RoomFeed::comment);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);

        first.reset();
        sendComment(*sim, kRoom, QStringLiteral("still here"));
        QTRY_COMPARE_WITH_TIMEOUT(heard(secondHeard), QStringList {"5050: still here"}, 10000);
        QCOMPARE(sim->connectionCount(kRoom), 1);
        QCOMPARE(sim->danmakuJoins(5050), 1);

        second.reset();
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 0, 10000);

        auto later = feeds.subscribe(kRoom);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        QCOMPARE(sim->danmakuJoins(5050), 2);
    }

    // A room's comments reach its own listeners only, credited to it.
    void aRoomsCommentsReachOnlyItsListeners()
    {
        RoomFeeds feeds;
        auto ofRoom = feeds.subscribe(kRoom);
        auto ofOther = feeds.subscribe(kOtherRoom);
        QSignalSpy roomHeard(ofRoom.get(), &RoomFeed::comment);
        QSignalSpy otherHeard(ofOther.get(), &RoomFeed::comment);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kOtherRoom), 1, 10000);

        sendComment(*sim, kRoom, QStringLiteral("for 5050"));
        sendComment(*sim, kOtherRoom, QStringLiteral("for 6060"));
        sendComment(*sim, kRoom, QStringLiteral("again 5050"));
        QTRY_COMPARE_WITH_TIMEOUT(heard(roomHeard), (QStringList {"5050: for 5050", "5050: again 5050"}), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(heard(otherHeard), QStringList {"6060: for 6060"}, 10000);
    }

    // A connection the server drops is opened again while someone listens, and its comments
    // go on reaching the listeners.
    void aDroppedConnectionComesBackForItsListeners()
    {
        RoomFeeds feeds;
        auto first = feeds.subscribe(kRoom);
        auto second = feeds.subscribe(kRoom);
        QSignalSpy firstHeard(first.get(), &RoomFeed::comment);
        QSignalSpy secondHeard(second.get(), &RoomFeed::comment);
        QTRY_COMPARE_WITH_TIMEOUT(sim->danmakuJoins(5050), 1, 10000);

        sim->control("danmaku/close", R"({"roomId": "5050"})");
        QTRY_COMPARE_WITH_TIMEOUT(sim->danmakuJoins(5050), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        sendComment(*sim, kRoom, QStringLiteral("back"));
        QTRY_COMPARE_WITH_TIMEOUT(heard(firstHeard), QStringList {"5050: back"}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(heard(secondHeard), QStringList {"5050: back"}, 10000);
        QCOMPARE(sim->connectionCount(kRoom), 1);
    }

    // After a login or a log-out every room is joined again, once, and its listeners go on
    // hearing it through the new connection alone.
    void rejoiningMakesEveryRoomsConnectionAgain()
    {
        RoomFeeds feeds;
        auto ofRoom = feeds.subscribe(kRoom);
        auto alsoOfRoom = feeds.subscribe(kRoom);
        auto ofOther = feeds.subscribe(kOtherRoom);
        QSignalSpy roomHeard(ofRoom.get(), &RoomFeed::comment);
        QTRY_COMPARE_WITH_TIMEOUT(sim->danmakuJoins(5050), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->danmakuJoins(6060), 1, 10000);

        feeds.rejoinAll();
        QTRY_COMPARE_WITH_TIMEOUT(sim->danmakuJoins(5050), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->danmakuJoins(6060), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        sendComment(*sim, kRoom, QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(heard(roomHeard), QStringList {"5050: after"}, 10000);
        QCOMPARE(sim->connectionCount(kRoom), 1);
        QCOMPARE(sim->connectionCount(kOtherRoom), 1);
    }

    // A room's super chats and their removals reach its own listeners, credited to the room,
    // as the service sends them.
    void superChatsReachTheRoomsListeners()
    {
        RoomFeeds feeds;
        auto ofRoom = feeds.subscribe(kRoom);
        auto ofOther = feeds.subscribe(kOtherRoom);
        QSignalSpy added(ofRoom.get(), &RoomFeed::superChat);
        QSignalSpy removed(ofRoom.get(), &RoomFeed::superChatRemoved);
        QSignalSpy otherAdded(ofOther.get(), &RoomFeed::superChat);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kOtherRoom), 1, 10000);

        sim->control("superchat",
            R"({"roomId": 5050, "id": 77, "uid": 9, "uname": "听众乙", "price": 50, "message": "好", "time": 120,
                "batch": true})");
        QTRY_COMPARE_WITH_TIMEOUT(added.size(), 1, 10000);
        QCOMPARE(added.at(0).at(0).toString(), kRoom);
        const auto chat = added.at(0).at(1).value<danmaku::SuperChat>();
        QCOMPARE(chat.id, 77);
        QCOMPARE(chat.senderUid, 9);
        QCOMPARE(chat.senderName, QStringLiteral("听众乙"));
        QCOMPARE(chat.message, QStringLiteral("好"));
        QCOMPARE(chat.priceYuan, 50.0);
        QCOMPARE(chat.seconds, 120);

        sim->control("superchat/delete", R"({"roomId": 5050, "ids": [77]})");
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 10000);
        QCOMPARE(removed.at(0).at(0).toString(), kRoom);
        QCOMPARE(removed.at(0).at(1).toLongLong(), 77);
        // The other room's connection was sent nothing of it: a comment sent to it after the
        // super chat comes alone.
        QSignalSpy otherHeard(ofOther.get(), &RoomFeed::comment);
        sendComment(*sim, kOtherRoom, QStringLiteral("after"));
        QTRY_COMPARE_WITH_TIMEOUT(heard(otherHeard), QStringList {"6060: after"}, 10000);
        QCOMPARE(otherAdded.size(), 0);
    }

    // Nine rooms, as a full grid shows, cost the program one thread for their connections, not
    // one each; in today's form the tokens are asked for off that thread, and the threads that
    // asked are let go afterwards.
    void nineRoomsShareOneThread_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("classic join") << "classic";
        QTest::newRow("today's join, a token for each room") << "current";
    }
    void nineRoomsShareOneThread()
    {
        QFETCH(QString, protocol);
        sim->control("set", QStringLiteral(R"({"protocol": "%1"})").arg(protocol).toUtf8());
        service::ServiceSession::instance().reset();
        const QStringList rooms {"5050", "6060", "7001", "7002", "7003", "7004", "7005", "7006", "7007"};
        const int before = threadCount();
        RoomFeeds feeds;
        std::vector<std::unique_ptr<RoomFeed>> listeners;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const QString& room : rooms) {
            listeners.push_back(feeds.subscribe(room));
            spies.push_back(std::make_unique<QSignalSpy>(listeners.back().get(), &RoomFeed::comment));
        }
        for (const QString& room : rooms)
            QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(room), 1, 20000);
        for (const QString& room : rooms)
            sendComment(*sim, room, QStringLiteral("to ") + room);
        for (int k = 0; k < rooms.size(); ++k)
            QTRY_COMPARE_WITH_TIMEOUT(heard(*spies[size_t(k)]), QStringList {rooms[k] + ": to " + rooms[k]}, 10000);
        // One for the connections, and one that Qt's host lookups may have made.
        QTRY_VERIFY2_WITH_TIMEOUT(threadCount() <= before + 2,
            qPrintable(QStringLiteral("%1 threads before, %2 now").arg(before).arg(threadCount())), 20000);
    }

    // The feeds ending before their listeners end every connection; the listeners left over
    // fall silent and leave without harm.
    void listenersMayOutliveTheFeeds()
    {
        auto feeds = std::make_unique<RoomFeeds>();
        auto listener = feeds->subscribe(kRoom);
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 1, 10000);
        feeds.reset();
        QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount(kRoom), 0, 10000);
        listener.reset();
    }
};

QTEST_GUILESS_MAIN(TestRoomFeeds)
#include "test_room_feeds.moc"
