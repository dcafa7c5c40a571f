// Comments mirrored from a linked room: read as comments, and shown once by a connection that
// gets the original and its copies.
#include "PacketBuilder.h"
#include "danmaku/CommentParser.h"
#include "danmaku/PacketDecoder.h"
#include "danmaku/RecentComments.h"

#include <QRandomGenerator>
#include <QtTest>
#include <deque>
#include <map>
#include <tuple>

using danmaku::CommentParse;
using danmaku::RecentComments;

namespace {

// Fields of one comment as raw JSON fragments spliced into body(), so a test can put text, null,
// fractions or quoted ids where numbers usually go.
struct Sent
{
    QByteArray cmd = "DANMU_MSG";
    QByteArray text = "草";
    QByteArray sentMs = "1735689600123";
    QByteArray uid = "12345678";
    // The extra text as it lies in the body (escaped once more than the JSON it holds).
    QByteArray extra = "{\\\"send_from_me\\\":false,\\\"mode\\\":0,\\\"content\\\":\\\"草\\\"}";
};

// A body in the service's shape: info[0] with its extras at index 15, info[1] the text,
// info[2] the sender.
QByteArray body(const Sent& sent)
{
    // sentMs lands at info[0][4] and uid at info[2][0]; the extras object sits at info[0][15] with
    // its extra text as a JSON string, and the trailing "dm_v2" key gives tests a fixed place to
    // splice in other keys.
    return "{\"cmd\":\"" + sent.cmd + "\",\"info\":[[0,1,25,16777215," + sent.sentMs
        + ",1735689600,0,\"5e1c0b7a\",0,0,0,\"\",0,\"{}\",\"{}\",{\"mode\":0,\"show_player_type\":0,\"extra\":\""
        + sent.extra + "\"},{\"activity_identity\":\"\"}],\"" + sent.text + "\",[" + sent.uid
        + ",\"viewer\",0,0,0,10000,1,\"\"],[21,\"medal\",\"streamer\",22603245],[12,0,6406234,\"\\u003e50000\",0],"
          "[\"\",\"\"],0,3,null,{\"ts\":1735689600,\"ct\":\"A1B2C3D4\"},0,0,null,null,0,105],\"dm_v2\":\"\"}";
}

// The same comment under the mirror command with every field kept, so a decoder sees the same
// identity.
Sent mirrorCmd(Sent sent)
{
    sent.cmd = "DANMU_MSG_MIRROR";
    return sent;
}

// Keeps the command and writes the mark into the extra text; the default is the escaped form of
// "is_mirror":true, and tests pass variants to see which ones count.
Sent marked(Sent sent, const QByteArray& mark = "\\\"is_mirror\\\":true")
{
    sent.extra = "{\\\"send_from_me\\\":false," + mark + ",\\\"content\\\":\\\"" + sent.text + "\\\"}";
    return sent;
}

// Wraps the body as one plain-JSON message packet; a message under test is one or more of these
// joined together.
QByteArray packet(const Sent& sent)
{
    return danmaku::encodePacket(danmaku::MessageOperation, danmaku::PlainJsonVersion, body(sent));
}

} // namespace

class TestMirroredComments : public QObject
{
    Q_OBJECT

private slots:
    // What the reader takes from one body: -1 where a field is left out.
    void fields_data()
    {
        // Per row: the body, whether it parses as a comment, whether it counts as mirrored, and
        // the send time and uid read from it.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("comment");
        QTest::addColumn<bool>("mirrored");
        QTest::addColumn<qint64>("sentMs");
        QTest::addColumn<qint64>("uid");

        // The defaults give send time 1735689600123, uid 12345678 and no mark.
        const Sent plain;
        QTest::newRow("plain") << body(plain) << true << false << qint64(1735689600123) << qint64(12345678);
        QTest::newRow("mirror cmd") << body(mirrorCmd(plain)) << true << true << qint64(1735689600123)
                                    << qint64(12345678);
        QTest::newRow("is_mirror mark") << body(marked(plain)) << true << true << qint64(1735689600123)
                                        << qint64(12345678);
        // Whitespace after the colon is still read as the mark.
        QTest::newRow("mark with a blank") << body(marked(plain, "\\\"is_mirror\\\": true")) << true << true
                                           << qint64(1735689600123) << qint64(12345678);
        // Only a bare true counts: false, a longer word starting with true, and the string "true"
        // all leave the comment unmirrored.
        QTest::newRow("mark false") << body(marked(plain, "\\\"is_mirror\\\":false")) << true << false
                                    << qint64(1735689600123) << qint64(12345678);
        QTest::newRow("mark a longer word") << body(marked(plain, "\\\"is_mirror\\\":trueish")) << true << false
                                            << qint64(1735689600123) << qint64(12345678);
        QTest::newRow("mark as text") << body(marked(plain, "\\\"is_mirror\\\":\\\"true\\\"")) << true << false
                                      << qint64(1735689600123) << qint64(12345678);
        // Here the mark sits inside the content string with one more level of escaping, so it is
        // text of the comment, not a key of the extras.
        Sent typed = plain; // a viewer who types the mark gets it escaped once more
        typed.extra = "{\\\"content\\\":\\\"\\\\\\\"is_mirror\\\\\\\":true\\\"}";
        QTest::newRow("mark typed as the comment")
            << body(typed) << true << false << qint64(1735689600123) << qint64(12345678);
        QByteArray elsewhere = body(plain);
        // A mark in a top-level extra key, outside info, is ignored.
        elsewhere.replace("\"dm_v2\":\"\"", "\"extra\":\"{\\\"is_mirror\\\":true}\"");
        QTest::newRow("mark outside info") << elsewhere << true << false << qint64(1735689600123) << qint64(12345678);
        QByteArray inOtherExtras = body(plain);
        // Only the extras at info[0][15] are read; the same mark in the element after it is
        // ignored.
        inOtherExtras.replace("{\"activity_identity\":\"\"}", "{\"extra\":\"{\\\"is_mirror\\\":true}\"}");
        QTest::newRow("mark in info[0][16]")
            << inOtherExtras << true << false << qint64(1735689600123) << qint64(12345678);
        QByteArray laterInfo = body(marked(plain));
        // A second "info" key replaces the first: its info[0][4] of 5 and info[2][0] of 7 become
        // the send time and uid, and having no extras it is unmirrored although the first info was
        // marked.
        laterInfo.replace("\"dm_v2\":\"\"", "\"info\":[[0,1,25,0,5],\"later\",[7]]");
        QTest::newRow("later info wins") << laterInfo << true << false << qint64(5) << qint64(7);
        Sent textIds = plain;
        // Quoted numbers are not taken as ids, so both come back absent.
        textIds.sentMs = "\"1735689600123\"";
        textIds.uid = "\"12345678\"";
        QTest::newRow("ids as text") << body(textIds) << true << false << qint64(-1) << qint64(-1);
        Sent fractions = plain;
        // Neither a fraction nor exponent form counts as a whole number.
        fractions.sentMs = "1735689600123.5";
        fractions.uid = "1e3";
        QTest::newRow("not whole") << body(fractions) << true << false << qint64(-1) << qint64(-1);
        Sent huge = plain;
        // A 19-digit send time is refused although it would fit in qint64, while an 18-digit
        // negative uid is accepted.
        huge.sentMs = "1234567890123456789";
        huge.uid = "-999999999999999999";
        QTest::newRow("19 digits and 18") << body(huge) << true << false << qint64(-1) << qint64(-999999999999999999LL);
        // The mirror command alone makes the body mirrored, even with an info too short to hold a
        // send time or sender.
        QTest::newRow("short info") << QByteArray(R"({"cmd":"DANMU_MSG_MIRROR","info":[0,"t"]})") << true << true
                                    << qint64(-1) << qint64(-1);
        // The command must match exactly; a suffix after the mirror command makes the body not a
        // comment.
        QTest::newRow("mirror cmd with a suffix") << QByteArray(R"({"cmd":"DANMU_MSG_MIRROR:1","info":[0,"t"]})")
                                                  << false << false << qint64(-1) << qint64(-1);
    }
    void fields()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, comment);
        QFETCH(bool, mirrored);
        QFETCH(qint64, sentMs);
        QFETCH(qint64, uid);
        // value_or(-1) turns an absent field into the table's -1.
        const CommentParse parse = danmaku::parseCommentBody(body.constData(), std::size_t(body.size()));
        QCOMPARE(parse.status == CommentParse::Comment, comment);
        QCOMPARE(parse.mirrored, mirrored);
        QCOMPARE(parse.sentMs.value_or(-1), sentMs);
        QCOMPARE(parse.senderUid.value_or(-1), uid);
    }

    // Messages one connection receives, in order, and the comments it hands on. Within a
    // message the packets are handed on last first.
    void shownOnce_data()
    {
        // Each entry is one received message: packets joined together or a single batch packet.
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QStringList>("shown");

        const Sent original;
        Sent later = original;
        // Same sender and text at a different send time is a different comment.
        later.sentMs = "1735689601999";
        Sent otherSender = original;
        otherSender.uid = "87654321";
        Sent untimed = original;
        // "null" leaves the send time absent, and then neither the original nor its copy is
        // dropped.
        untimed.sentMs = "null";

        QTest::newRow("original, then the mirror cmd")
            << QList<QByteArray> {packet(original), packet(mirrorCmd(original))} << QStringList {"草"};
        QTest::newRow("mirror cmd first")
            << QList<QByteArray> {packet(mirrorCmd(original)), packet(original)} << QStringList {"草"};
        QTest::newRow("original, then the marked copy")
            << QList<QByteArray> {packet(original), packet(marked(original))} << QStringList {"草"};
        // Whichever of the three packets is handed on first, the other two share its identity and
        // each pair has a mirrored side, so only one is shown.
        QTest::newRow("both copies and the original in one message")
            << QList<QByteArray> {packet(marked(original)) + packet(original) + packet(mirrorCmd(original))}
            << QStringList {"草"};
        // batchPacket wraps both packets into one batched packet, and the copy is still dropped
        // inside it.
        QTest::newRow("in one batch") << QList<QByteArray> {testpackets::batchPacket(
            packet(original) + packet(mirrorCmd(original)))}
                                      << QStringList {"草"};
        // A copy whose original never arrived is still shown, since nothing earlier matches it.
        QTest::newRow("a copy alone") << QList<QByteArray> {packet(marked(original))} << QStringList {"草"};
        QTest::newRow("same text at another time")
            << QList<QByteArray> {packet(original), packet(mirrorCmd(later))} << QStringList {"草", "草"};
        QTest::newRow("same text from another sender")
            << QList<QByteArray> {packet(original), packet(mirrorCmd(otherSender))} << QStringList {"草", "草"};
        // Two unmirrored comments with one identity are both shown: a drop needs one of the pair
        // to be mirrored.
        QTest::newRow("plain repeats all shown")
            << QList<QByteArray> {packet(original), packet(original)} << QStringList {"草", "草"};
        QTest::newRow("no send time: all shown")
            << QList<QByteArray> {packet(untimed), packet(mirrorCmd(untimed))} << QStringList {"草", "草"};
    }
    void shownOnce()
    {
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QStringList, shown);
        // One RecentComments is passed to every decodeMessage call, so what it remembers carries
        // across messages.
        RecentComments recent;
        QStringList handed;
        for (const QByteArray& message : messages)
            handed << danmaku::decodeMessage(message, &recent).texts();
        QCOMPARE(handed, shown);
    }

    // The memory is bounded: a copy that comes after as many other comments as it holds is
    // shown again, one within that many is not.
    void memoryIsBounded()
    {
        // Fills the memory with first and kCapacity - 1 comments that differ only in send time,
        // each a new identity.
        RecentComments recent;
        const Sent first;
        QVERIFY(!danmaku::decodeMessage(packet(first), &recent).texts().isEmpty());
        for (std::size_t i = 1; i < RecentComments::kCapacity; ++i) {
            Sent other = first;
            other.sentMs = QByteArray::number(qint64(1735689600123) + qint64(i));
            danmaku::decodeMessage(packet(other), &recent);
        }
        QCOMPARE(recent.size(), RecentComments::kCapacity);
        // first is still held, so its mirror copy is dropped; matching an entry adds none, as the
        // plain model below also keeps.
        QVERIFY(danmaku::decodeMessage(packet(mirrorCmd(first)), &recent).texts().isEmpty());

        Sent newest = first;
        newest.sentMs = "1";
        // A new identity at full capacity pushes out the oldest entry, first, so a marked copy of
        // first is shown again.
        danmaku::decodeMessage(packet(newest), &recent);
        QCOMPARE(recent.size(), RecentComments::kCapacity);
        QCOMPARE(danmaku::decodeMessage(packet(marked(first)), &recent).texts(), QStringList {"草"});
    }

    // Long runs of comments from a small crowd, copies among them, against the rule written
    // as plainly as it can be: the same decisions, whatever the order in which the memory
    // fills, overflows and forgets.
    void agreesWithThePlainRule()
    {
        using Identity = std::tuple<qint64, qint64, QString>;
        // Reference model: a map from sender, send time and text to the kinds seen so far, and a
        // queue of identities in first-seen order for forgetting.
        struct Plain
        {
            std::map<Identity, int> seen; // 1 plain, 2 mirrored, 3 both
            std::deque<Identity> order;
            bool admit(const Identity& identity, bool mirrored)
            {
                const int kind = mirrored ? 2 : 1;
                const auto found = seen.find(identity);
                if (found != seen.end()) {
                    // A comment is dropped when its identity is known and it or an earlier one was
                    // mirrored: plain after plain gives 1|1 = 1 and is shown, plain after mirrored
                    // gives 1|2 = 3 and is dropped.
                    const bool copy = ((found->second | kind) & 2) != 0;
                    found->second |= kind;
                    return !copy;
                }
                // Only a new identity takes room; at capacity the one seen first is forgotten,
                // even if it matched a moment ago.
                if (order.size() == RecentComments::kCapacity) {
                    seen.erase(order.front());
                    order.pop_front();
                }
                order.push_back(identity);
                seen[identity] = kind;
                return true;
            }
        };
        // A fixed seed makes every run draw the same comments.
        QRandomGenerator random(20260101);
        // With 3 send times and 2 texts the crowds give 300, 9000 and 24000 possible identities,
        // so repeats grow rarer as the crowd grows.
        for (const int crowd : {50, 1500, 4000}) {
            RecentComments recent;
            Plain plain;
            int shown = 0;
            for (int i = 0; i < 30000; ++i) {
                CommentParse comment;
                comment.status = CommentParse::Comment;
                comment.senderUid = random.bounded(crowd);
                comment.sentMs = random.bounded(3);
                comment.text = QString::number(random.bounded(2));
                // About one comment in four is mirrored.
                comment.mirrored = random.bounded(4) == 0;
                const bool expected
                    = plain.admit({*comment.senderUid, *comment.sentMs, comment.text}, comment.mirrored);
                QCOMPARE(recent.admit(comment), expected);
                // Sizes must match too, so both forget at the same moments.
                QCOMPARE(recent.size(), plain.order.size());
                shown += expected;
            }
            // Some comments must be shown and some dropped, or the run would not exercise the
            // rule.
            QVERIFY(shown > 0 && shown < 30000);
        }
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestMirroredComments)
#include "test_mirrored_comments.moc"
