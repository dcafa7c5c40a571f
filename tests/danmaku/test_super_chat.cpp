// Super chats as the danmaku server sends them: the service's own message as the samples keep
// it, in a plain packet and inside a batch, and bodies that are damaged or hostile.
#include "PacketBuilder.h"
#include "danmaku/PacketDecoder.h"
#include "danmaku/SuperChat.h"
#include "support/ServiceSamples.h"

#include <QtTest>

using danmaku::SuperChat;
using danmaku::SuperChatEvent;

namespace {

// Wraps a body as a single MessageOperation packet with the PlainJsonVersion protocol version, the
// same way the batch row below builds its inner packet.
QByteArray messagePacket(const QByteArray& body)
{
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion, body);
}

QByteArray superChatBody(const QByteArray& data)
{
    // The data is spliced in as raw JSON, not quoted, so rows can pass objects, arrays or broken
    // shapes as the data value.
    return R"({"cmd":"SUPER_CHAT_MESSAGE","data":)" + data + R"(,"roomid":1})";
}

SuperChatEvent read(const QByteArray& body)
{
    // readSuperChatBody takes a pointer and a length rather than a QByteArray; QByteArray::size()
    // is signed, so it is cast to std::size_t.
    return danmaku::readSuperChatBody(body.constData(), std::size_t(body.size()));
}

} // namespace

class TestSuperChat : public QObject
{
    Q_OBJECT

private slots:
    // The service's message, plain and batched between comments: every field the overlay
    // shows, and the comments around it unchanged.
    void theServicesMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("comments");
        // trimmed() drops whitespace around the sample file's text, such as a trailing newline, so
        // the packet body holds the JSON alone.
        const QByteArray sample = serviceSample("super-chat-message.json").trimmed();
        QTest::newRow("a plain packet") << messagePacket(sample) << QStringList();
        // The expected comments are "after", "before", the reverse of the order the packets are
        // laid out in; that is the order texts() is compared in here and at the end of the file.
        QTest::newRow("in a batch between comments") << testpackets::batchPacket(
            testpackets::commentPacket("before") + messagePacket(sample) + testpackets::commentPacket("after"))
                                                     << QStringList {"after", "before"};
    }
    void theServicesMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, comments);
        const danmaku::DecodedMessage decoded = danmaku::decodeMessage(message);
        // On failure, QVERIFY2 prints the problems joined one per line, so a broken sample shows
        // why it failed and not only that the list was not empty.
        QVERIFY2(decoded.problems.isEmpty(), qPrintable(decoded.problems.join('\n')));
        QCOMPARE(decoded.superChats.size(), 1);
        const SuperChat& chat = decoded.superChats.first();
        QCOMPARE(chat.id, 9876543);
        QCOMPARE(chat.senderUid, 4242);
        QCOMPARE(chat.senderName, QStringLiteral("听众甲"));
        QCOMPARE(chat.message, QStringLiteral("主播今天唱的歌太好听了！"));
        QCOMPARE(chat.priceYuan, 30.0);
        QCOMPARE(chat.seconds, 60);
        // The colours are std::optional<quint32>, so comparing against a filled optional also
        // fails when a colour is missing.
        QCOMPARE(chat.background, std::optional<quint32>(0xEDF5FF));
        QCOMPARE(chat.backgroundBottom, std::optional<quint32>(0x2A60B2));
        QCOMPARE(chat.priceBackground, std::optional<quint32>(0x7497CD));
        QCOMPARE(chat.messageColour, std::optional<quint32>(0xA3F6FF));
        QVERIFY(decoded.removedSuperChats.isEmpty());
        QCOMPARE(decoded.texts(), comments);
    }

    // What each body comes to: a super chat (with what is kept of it), a removal, a problem,
    // or nothing for the super chats at all.
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("kept"); // Added: "id uid name|message|price|seconds|colours"; Removed: the ids

        // The fragment has no id and no braces, so the rows can put a different id in front
        // ("id":5, none, 0, a 19-digit text) and close the object themselves.
        const QByteArray whole = R"("uid":7,"price":50,"message":"hi","time":90,"user_info":{"uname":"n"})";
        QTest::newRow("a whole one") << superChatBody(R"({"id":5,)" + whole + "}") << int(SuperChatEvent::Added)
                                     << "5 7 n|hi|50|90|";
        // In "5 7 |m|1|1|" the space between 7 and the bar holds an empty name, because there is
        // no user_info; the text ids "5" and "7" are read as numbers.
        QTest::newRow("ids and uids as decimal texts")
            << superChatBody(R"({"id":"5","uid":"7","price":1,"message":"m","time":1})") << int(SuperChatEvent::Added)
            << "5 7 |m|1|1|";
        QTest::newRow("a fractional price") << superChatBody(R"({"id":5,"price":0.5,"message":"m","time":1})")
                                            << int(SuperChatEvent::Added) << "5 0 |m|0.5|1|";
        // 86400 seconds comes out as 7200, so the time a chat stays pinned is capped at two hours.
        QTest::newRow("pinned for a day: cut to two hours")
            << superChatBody(R"({"id":5,"price":1,"message":"m","time":86400})") << int(SuperChatEvent::Added)
            << "5 0 |m|1|7200|";
        QTest::newRow("a negative time: not pinned") << superChatBody(R"({"id":5,"price":1,"message":"m","time":-3})")
                                                     << int(SuperChatEvent::Added) << "5 0 |m|1|0|";
        // Each colour is wrong in its own way: a name, five hex digits, non-hex digits, and a
        // number instead of a "#" text. None of them is kept, so the colour field is empty.
        QTest::newRow("colours of every wrong shape are left out")
            << superChatBody(R"({"id":5,"price":1,"message":"m","time":1,"background_color":"red",)"
                             R"("background_bottom_color":"#12345","background_price_color":"#GG0000",)"
                             R"("message_font_color":16777215})")
            << int(SuperChatEvent::Added) << "5 0 |m|1|1|";
        QTest::newRow("upper and lower case colours")
            << superChatBody(R"({"id":5,"price":1,"message":"m","time":1,"background_color":"#aBcDeF"})")
            << int(SuperChatEvent::Added) << "5 0 |m|1|1|abcdef";
        // user_info given as a text and a uid of -1 are both dropped, leaving uid 0 and an empty
        // name, yet the chat is still Added.
        QTest::newRow("a sender that is not an object") << superChatBody(R"({"id":5,"price":1,"message":"m",)"
                                                                         R"("time":1,"user_info":"n","uid":-1})")
                                                        << int(SuperChatEvent::Added) << "5 0 |m|1|1|";
        QTest::newRow("markup stays text") << superChatBody(R"({"id":5,"price":1,"message":"<b>x</b>","time":1})")
                                           << int(SuperChatEvent::Added) << "5 0 |<b>x</b>|1|1|";

        // Every Malformed row expects a non-empty problem; that is checked in bodies().
        QTest::newRow("no data") << QByteArray(R"({"cmd":"SUPER_CHAT_MESSAGE"})") << int(SuperChatEvent::Malformed)
                                 << "";
        QTest::newRow("data not an object") << superChatBody("[1]") << int(SuperChatEvent::Malformed) << "";
        QTest::newRow("no id") << superChatBody("{" + whole + "}") << int(SuperChatEvent::Malformed) << "";
        QTest::newRow("id of 0") << superChatBody(R"({"id":0,)" + whole + "}") << int(SuperChatEvent::Malformed) << "";
        // The id is a 19-digit decimal text and is rejected. An id given as text is otherwise
        // accepted, as in the row "ids and uids as decimal texts".
        QTest::newRow("id past 18 digits")
            << superChatBody(R"({"id":"1000000000000000000",)" + whole + "}") << int(SuperChatEvent::Malformed) << "";
        QTest::newRow("a negative price")
            << superChatBody(R"({"id":5,"price":-1,"message":"m","time":1})") << int(SuperChatEvent::Malformed) << "";
        // A price given as text makes the body Malformed, although ids and uids given as text are
        // accepted.
        QTest::newRow("a price as text") << superChatBody(R"({"id":5,"price":"30","message":"m","time":1})")
                                         << int(SuperChatEvent::Malformed) << "";
        QTest::newRow("no message") << superChatBody(R"({"id":5,"price":1,"time":1})") << int(SuperChatEvent::Malformed)
                                    << "";
        QTest::newRow("a message that is a number")
            << superChatBody(R"({"id":5,"price":1,"message":3,"time":1})") << int(SuperChatEvent::Malformed) << "";
        QTest::newRow("no time") << superChatBody(R"({"id":5,"price":1,"message":"m"})")
                                 << int(SuperChatEvent::Malformed) << "";
        // The message alone is kMaxSuperChatBody bytes long, so with the wrapper around it the
        // whole body is longer than the limit.
        QTest::newRow("a body past the limit") << superChatBody(
            R"({"id":5,"price":1,"time":1,"message":")" + QByteArray(int(danmaku::kMaxSuperChatBody), 'x') + "\"}")
                                               << int(SuperChatEvent::Malformed) << "";

        // Of [5,"6",-1,"x",0], only 5 and "6" are kept. The negative, non-numeric and zero entries
        // are dropped without making the removal Malformed.
        QTest::newRow("a removal") << QByteArray(
            R"({"cmd":"SUPER_CHAT_MESSAGE_DELETE","data":{"ids":[5,"6",-1,"x",0]}})")
                                   << int(SuperChatEvent::Removed) << "5 6";
        QTest::newRow("a removal without ids")
            << QByteArray(R"({"cmd":"SUPER_CHAT_MESSAGE_DELETE","data":{}})") << int(SuperChatEvent::Malformed) << "";

        // The service also sends a translated copy of each super chat; one is enough.
        QTest::newRow("the translated copy")
            << QByteArray(R"({"cmd":"SUPER_CHAT_MESSAGE_JPN","data":{"id":5}})") << int(SuperChatEvent::None) << "";
        // The cmd value must match exactly; the command name appearing in another field does not
        // count.
        QTest::newRow("another command naming super chats")
            << QByteArray(R"({"cmd":"NOTICE","msg":"SUPER_CHAT_MESSAGE"})") << int(SuperChatEvent::None) << "";
        // Text that fails to parse comes out as None, not Malformed, so it also carries no
        // problem.
        QTest::newRow("not JSON") << QByteArray(R"({"cmd":"SUPER_CHAT_MESSAGE",)") << int(SuperChatEvent::None) << "";
        QTest::newRow("cmd not a text") << QByteArray(R"({"cmd":["SUPER_CHAT_MESSAGE"]})") << int(SuperChatEvent::None)
                                        << "";
    }
    void bodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, kept);
        const SuperChatEvent event = read(body);
        QCOMPARE(int(event.kind), kind);
        // A problem text is present exactly when the kind is Malformed; Added, Removed and None
        // rows must leave it empty.
        QCOMPARE(event.problem.isEmpty(), kind != SuperChatEvent::Malformed);
        if (event.kind == SuperChatEvent::Added) {
            const SuperChat& chat = event.superChat;
            QString colours;
            // The colours are appended in a fixed order (background, bottom, price, message) as
            // lowercase hex with no separator, and an absent one adds nothing. For example,
            // "#aBcDeF" in the first slot alone gives "abcdef".
            for (const auto& colour :
                {chat.background, chat.backgroundBottom, chat.priceBackground, chat.messageColour})
                colours += colour ? QString::number(*colour, 16) : QString();
            const QString seen = QStringLiteral("%1 %2 %3|%4|%5|%6|%7")
                                     .arg(chat.id)
                                     .arg(chat.senderUid)
                                     .arg(chat.senderName, chat.message)
                                     .arg(chat.priceYuan)
                                     .arg(chat.seconds)
                                     .arg(colours);
            QCOMPARE(seen, kept);
        }
        if (event.kind == SuperChatEvent::Removed) {
            QStringList ids;
            for (const qint64 id : event.removedIds)
                ids << QString::number(id);
            // The removed ids are joined by single spaces in the order the event holds them, for
            // example "5 6".
            QCOMPARE(ids.join(' '), kept);
        }
    }

    // A comment whose text speaks of super chats is a comment, nothing more; a damaged super
    // chat is told as a problem and the comments beside it still come.
    void besideComments()
    {
        // The first comment's text is the super chat command name and must still be taken as a
        // comment. The middle packet is a super chat holding only an id, which makes it Malformed.
        const QByteArray message = testpackets::commentPacket("SUPER_CHAT_MESSAGE")
            + messagePacket(superChatBody(R"({"id":5})")) + testpackets::commentPacket("next");
        const danmaku::DecodedMessage decoded = danmaku::decodeMessage(message);
        QCOMPARE(decoded.texts(), (QStringList {"next", "SUPER_CHAT_MESSAGE"}));
        QVERIFY(decoded.superChats.isEmpty());
        // Exactly one problem is expected, the damaged super chat's; the two comments around it
        // add none.
        QCOMPARE(decoded.problems.size(), 1);
    }
};

// The GUI-less main runs these tests without a GUI application, since no widgets are created.
QTEST_GUILESS_MAIN(TestSuperChat)
#include "test_super_chat.moc"
