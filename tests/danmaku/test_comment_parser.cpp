/*
 * Table-driven tests of parseCommentBody, which reads a raw message body and reports it as a
 * comment, another command or malformed, with the comment's text or a fixed reason. The reader
 * must agree with a strict JSON parse, so a body that a strict parser rejects is malformed with
 * notJson, even when the text it would have found is intact. The bodies rows cover escapes,
 * duplicate keys, nesting, numbers, literals, whitespace and NUL bytes. runsOfEveryLength covers
 * plain runs of 0 to 17 bytes, and both slots share readsAsExpected.
 */
#include "danmaku/CommentParser.h"

#include <QtTest>

using danmaku::CommentParse;
using danmaku::parseCommentBody;

// Registers the status enum so that QTest can hold it in a data column and QFETCH it.
Q_DECLARE_METATYPE(CommentParse::Status)

namespace {

// These strings must match the reader's reasons exactly, since readsAsExpected compares the text
// for malformed bodies as well.
const QString notJson = QStringLiteral("body is not JSON");
const QString notObject = QStringLiteral("body is not a JSON object");
const QString noCmd = QStringLiteral("no \"cmd\"");
const QString noInfo = QStringLiteral("DANMU_MSG without \"info\"");
const QString noText = QStringLiteral("DANMU_MSG whose \"info\" has no text at index 1");

// Pastes infoOne in unchanged as info[1] of a DANMU_MSG body, so any escapes in the argument reach
// the reader as written.
QByteArray comment(const QByteArray& infoOne)
{
    return "{\"cmd\":\"DANMU_MSG\",\"info\":[[0,1],\"" + infoOne + "\",[1,\"viewer\"]]}";
}

} // namespace

// The comment reader's results for bodies that a strict JSON reader reads one way only.
class TestCommentParser : public QObject
{
    Q_OBJECT

private slots:
    void bodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CommentParse::Status>("status");
        QTest::addColumn<QString>("text");
        // These locals hide the ::comment helper inside this function, which is why the rows call
        // it as ::comment.
        const auto comment = CommentParse::Comment;
        const auto other = CommentParse::OtherCommand;
        const auto malformed = CommentParse::Malformed;

        QTest::newRow("plain") << ::comment("hello") << comment << QStringLiteral("hello");
        QTest::newRow("utf-8 text") << ::comment("\xe4\xbd\xa0\xe5\xa5\xbd \xf0\x9f\x98\x80") << comment
                                    << QStringLiteral("你好 😀");
        // QCOMPARE uses QString equality, under which a null string and an empty one are equal.
        QTest::newRow("empty text") << ::comment("") << comment << QString();
        QTest::newRow("short escapes") << ::comment("a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti") << comment
                                       << QStringLiteral("a\"b\\c/d\be\ff\ng\rh\ti");
        QTest::newRow("unicode escapes") << ::comment("\\u0041\\u00e9\\u4F60\\u003e") << comment
                                         << QStringLiteral("Aé你>");
        QTest::newRow("escaped nul") << ::comment("a\\u0000b") << comment << QString::fromUtf16(u"a\0b", 3);
        QTest::newRow("surrogate pair") << ::comment("\\ud83d\\ude00!") << comment << QStringLiteral("😀!");
        // Surrogate escapes must form a high-then-low pair. A lone half, or a high half followed
        // by anything but a low one, makes the whole body malformed.
        QTest::newRow("lone high surrogate") << ::comment("\\ud83d") << malformed << notJson;
        QTest::newRow("high surrogate then text") << ::comment("\\ud83dx") << malformed << notJson;
        QTest::newRow("high surrogate then other escape") << ::comment("\\ud83d\\u0041") << malformed << notJson;
        QTest::newRow("lone low surrogate") << ::comment("\\ude00") << malformed << notJson;
        QTest::newRow("bad escape letter") << ::comment("\\x") << malformed << notJson;
        QTest::newRow("short unicode escape") << ::comment("\\u12") << malformed << notJson;
        QTest::newRow("non-hex unicode escape") << ::comment("\\u12g4") << malformed << notJson;
        // Characters below 0x20 must be escaped inside a string, so a raw tab is rejected.
        QTest::newRow("raw control character") << ::comment("a\tb") << malformed << notJson;
        // Strings the reader does not keep are still checked in full. A raw newline, a bad escape
        // or a lone surrogate fails the body even in an unknown key or value.
        QTest::newRow("raw newline in a skipped string")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"x\":\"a\nb\",\"info\":[0,\"t\"]}") << malformed << notJson;
        QTest::newRow("bad escape in a skipped string")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\",\"\\q\"]}") << malformed << notJson;
        QTest::newRow("lone surrogate in a skipped key")
            << QByteArray("{\"\\udc00\":1,\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"]}") << malformed << notJson;
        QTest::newRow("escaped keys and cmd")
            << QByteArray("{\"c\\u006dd\":\"DANMU\\u005fMSG\",\"\\u0069nfo\":[0,\"t\"]}") << comment
            << QStringLiteral("t");
        // Only the top-level info counts. "info" keys inside nested arrays and objects are
        // skipped, and the text kept is element 1 of the top-level info.
        QTest::newRow("nested arrays before info")
            << QByteArray("{\"a\":[[[\"info\",[1,\"no\"]]],{\"info\":[0,\"no\"]}],\"cmd\":\"DANMU_MSG\","
                          "\"info\":[[[1,[2]],{\"info\":[0,\"no\"]}],\"yes\"]}")
            << comment << QStringLiteral("yes");
        // A cmd inside a nested object is not the body's cmd, so this body has none and gets
        // noCmd.
        QTest::newRow("nested cmd is not the cmd")
            << QByteArray("{\"x\":{\"cmd\":\"DANMU_MSG\"},\"info\":[0,\"t\"]}") << malformed << noCmd;
        QTest::newRow("info text inside an object element")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[{\"a\":\"b\",\"c\":\"d\"},\"t\"]}") << comment
            << QStringLiteral("t");
        // With duplicate keys the last one decides, as in a document parse. A later cmd can turn a
        // comment into another command or back again, and a later info replaces an earlier one
        // even when it has no text.
        QTest::newRow("later cmd wins") << QByteArray(
            "{\"cmd\":\"DANMU_MSG\",\"cmd\":\"SEND_GIFT\",\"info\":[0,\"t\"]}")
                                        << other << QString();
        QTest::newRow("later cmd wins back")
            << QByteArray("{\"cmd\":\"SEND_GIFT\",\"info\":[0,\"t\"],\"cmd\":\"DANMU_MSG\"}") << comment
            << QStringLiteral("t");
        QTest::newRow("later info wins") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"a\"],\"info\":[0,\"b\"]}")
                                         << comment << QStringLiteral("b");
        QTest::newRow("later info without text wins")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"a\"],\"info\":[0]}") << malformed << noText;
        QTest::newRow("later info not an array wins")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"a\"],\"info\":\"a\"}") << malformed << noText;
        // Exactly one JSON value is allowed. Anything after it other than whitespace makes the
        // body malformed.
        QTest::newRow("trailing garbage") << ::comment("t") + "x" << malformed << notJson;
        QTest::newRow("second value") << ::comment("t") + "{}" << malformed << notJson;
        QTest::newRow("trailing whitespace") << ::comment("t") + " \r\n\t" << comment << QStringLiteral("t");
        QTest::newRow("whitespace everywhere")
            << QByteArray(" \t\r\n{ \"cmd\" \n:\t\"DANMU_MSG\" , \"info\" : [ 0 ,\r\n \"t\" ] } ") << comment
            << QStringLiteral("t");
        // Only space, tab, CR and LF count as whitespace, so a form feed before the value is
        // rejected.
        QTest::newRow("other whitespace")
            << QByteArray("\f{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"]}") << malformed << notJson;
        // A UTF-8 byte order mark before the value is skipped.
        QTest::newRow("byte order mark") << "\xef\xbb\xbf" + ::comment("t") << comment << QStringLiteral("t");
        // Skipped numbers may be of any size as long as they follow JSON's grammar, including an
        // integer too large for 64 bits.
        QTest::newRow("numbers") << QByteArray("{\"n\":[0,-0,12,-3.5e+7,1E-2,0.25,18446744073709551616,-9e18],"
                                               "\"cmd\":\"DANMU_MSG\",\"info\":[1.5e3,\"t\"]}")
                                 << comment << QStringLiteral("t");
        QTest::newRow("leading zero") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[01,\"t\"]}") << malformed
                                      << notJson;
        QTest::newRow("bare minus") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[-,\"t\"]}") << malformed << notJson;
        QTest::newRow("dot without digits")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[1.,\"t\"]}") << malformed << notJson;
        QTest::newRow("exponent without digits")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[1e+,\"t\"]}") << malformed << notJson;
        QTest::newRow("plus sign") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[+1,\"t\"]}") << malformed << notJson;
        // A number whose value overflows a double is rejected. 310 nines is about 1e310, above the
        // largest double near 1.8e308, while 300 nines still fits. A value so small that it
        // underflows to zero is accepted.
        QTest::newRow("float overflow") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[1e400,\"t\"]}") << malformed
                                        << notJson;
        QTest::newRow("integer overflowing a double")
            << "{\"cmd\":\"DANMU_MSG\",\"info\":[" + QByteArray(310, '9') + ",\"t\"]}" << malformed << notJson;
        QTest::newRow("long integer") << "{\"cmd\":\"DANMU_MSG\",\"info\":[" + QByteArray(300, '9') + ",\"t\"]}"
                                      << comment << QStringLiteral("t");
        QTest::newRow("float underflow") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[1e-400,\"t\"]}") << comment
                                         << QStringLiteral("t");
        QTest::newRow("literals") << QByteArray("{\"a\":[true,false,null],\"cmd\":\"DANMU_MSG\",\"info\":[null,\"t\"]}")
                                  << comment << QStringLiteral("t");
        QTest::newRow("truncated literal")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[nul,\"t\"]}") << malformed << notJson;
        QTest::newRow("capital literal") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[True,\"t\"]}") << malformed
                                         << notJson;
        // Nesting depth has no limit here: 5000 nested arrays and 3000 nested objects are skipped.
        QTest::newRow("deeply nested value")
            << "{\"cmd\":\"DANMU_MSG\",\"info\":[" + QByteArray(5000, '[') + QByteArray(5000, ']') + ",\"t\"]}"
            << comment << QStringLiteral("t");
        QTest::newRow("deeply nested objects") << "{\"cmd\":\"DANMU_MSG\",\"x\":"
                + QByteArray(3000, '{').replace("{", "{\"k\":") + "0" + QByteArray(3000, '}') + ",\"info\":[0,\"t\"]}"
                                               << comment << QStringLiteral("t");
        // The opening brackets outnumber the closing ones by one, so the final brace meets an
        // array that is still open.
        QTest::newRow("unbalanced nesting")
            << "{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"" + QByteArray(2000, '[') + QByteArray(1999, ']') + "]}"
            << malformed << notJson;
        QTest::newRow("mismatched brackets")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"}]") << malformed << notJson;
        // Trailing commas are not JSON, in arrays or in objects.
        QTest::newRow("trailing comma in array")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\",]}") << malformed << notJson;
        QTest::newRow("trailing comma in object")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"],}") << malformed << notJson;
        QTest::newRow("key without value") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\"}") << malformed << notJson;
        QTest::newRow("key not a string") << QByteArray("{cmd:\"DANMU_MSG\"}") << malformed << notJson;
        QTest::newRow("unterminated string") << QByteArray("{\"cmd\":\"DANMU_MSG") << malformed << notJson;
        // A cmd that is not a string, or one with a suffix after DANMU_MSG, counts as another
        // command rather than malformed, whatever its info holds.
        QTest::newRow("cmd not a string") << QByteArray("{\"cmd\":5,\"info\":[0,\"t\"]}") << other << QString();
        QTest::newRow("cmd an array") << QByteArray("{\"cmd\":[\"DANMU_MSG\"],\"info\":[0,\"t\"]}") << other
                                      << QString();
        QTest::newRow("cmd with a suffix")
            << QByteArray("{\"cmd\":\"DANMU_MSG:4:0\",\"info\":[0,\"t\"]}") << other << QString();
        // DANMU_MSG_MIRROR is read as a comment too.
        QTest::newRow("mirrored comment")
            << QByteArray("{\"cmd\":\"DANMU_MSG_MIRROR\",\"info\":[0,\"t\"]}") << comment << QStringLiteral("t");
        QTest::newRow("other command not read further") << QByteArray("{\"cmd\":\"SEND_GIFT\"}") << other << QString();
        // Element 1 of info must be a string. A number, an array, null, an info too short to have
        // it, or an info that is an object all give noText.
        QTest::newRow("info 1 a number") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,42]}") << malformed
                                         << noText;
        QTest::newRow("info 1 an array") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,[\"t\"]]}") << malformed
                                         << noText;
        QTest::newRow("info 1 null") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,null]}") << malformed << noText;
        QTest::newRow("info too short") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[\"t\"]}") << malformed
                                        << noText;
        QTest::newRow("info an object") << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":{\"1\":\"t\"}}") << malformed
                                        << noText;
        // A missing info and a missing cmd each have their own reason, and an empty object lacks
        // cmd first.
        QTest::newRow("no info") << QByteArray("{\"cmd\":\"DANMU_MSG\"}") << malformed << noInfo;
        QTest::newRow("no cmd") << QByteArray("{\"info\":[0,\"t\"]}") << malformed << noCmd;
        QTest::newRow("empty object") << QByteArray("{}") << malformed << noCmd;
        // A body that is JSON but not an object gets notObject, not notJson.
        QTest::newRow("top-level array") << QByteArray("[{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"]}]") << malformed
                                         << notObject;
        QTest::newRow("top-level string") << QByteArray("\"DANMU_MSG\"") << malformed << notObject;
        QTest::newRow("top-level number") << QByteArray(" 5 ") << malformed << notObject;
        // An empty or all-whitespace body holds no value and is malformed.
        QTest::newRow("empty body") << QByteArray() << malformed << notJson;
        QTest::newRow("only whitespace") << QByteArray(" \n") << malformed << notJson;
        // A NUL byte ends the text for a JSON reader, as it would a C string.
        QTest::newRow("nul byte after the value")
            << ::comment("t") + QByteArray(1, '\0') + "garbage" << comment << QStringLiteral("t");
        // A NUL before the value or inside it ends the text early, leaving no value or an
        // unfinished one. Inside a string it is a raw control character.
        QTest::newRow("nul byte before the value") << QByteArray(1, '\0') + ::comment("t") << malformed << notJson;
        QTest::newRow("nul byte inside the value")
            << QByteArray("{\"cmd\":\"DANMU_MSG\",\"info\":[0,\"t\"]").append('\0').append('}') << malformed << notJson;
        QTest::newRow("nul byte inside a string") << ::comment(QByteArray("a\0b", 3)) << malformed << notJson;
    }
    // Plain runs of every length before an escape, the end of the text or a character that
    // is not allowed, among multi-byte characters: the reader skips plain runs a word at a
    // time and must stop exactly where the run ends.
    void runsOfEveryLength_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<CommentParse::Status>("status");
        QTest::addColumn<QString>("text");
        // A three-byte character sits beside each run, so runs start and end at different offsets
        // within the body.
        const QByteArray han = "\xe4\xbd\xa0"; // 你
        // Each length from 0 to 17 is tried with four endings: an escaped quote, the end of the
        // string, a raw tab and a raw 0x1f byte. The last two must fail however long the run
        // before them is.
        for (int length = 0; length <= 17; ++length) {
            const QByteArray run(length, 'a');
            const QString plain = QString(length, QLatin1Char('a'));
            QTest::addRow("%d, then an escaped quote", length)
                << ::comment(run + "\\\"" + han) << CommentParse::Comment << plain + QStringLiteral("\"你");
            QTest::addRow("%d, then the end", length)
                << ::comment(han + run) << CommentParse::Comment << QStringLiteral("你") + plain;
            QTest::addRow("%d, then a raw tab", length)
                << ::comment(run + "\t" + han) << CommentParse::Malformed << notJson;
            QTest::addRow("%d, then a raw byte 0x1f", length)
                << ::comment(han + run + "\x1f") << CommentParse::Malformed << notJson;
        }
    }
    // Both slots share one check. QFETCH inside readsAsExpected reads the current row of whichever
    // slot is running.
    void runsOfEveryLength() { readsAsExpected(); }

    void bodies() { readsAsExpected(); }

private:
    // The row's body reads with the row's status and text.
    static void readsAsExpected()
    {
        QFETCH(QByteArray, body);
        QFETCH(CommentParse::Status, status);
        QFETCH(QString, text);
        const CommentParse parse = parseCommentBody(body.constData(), std::size_t(body.size()));
        QCOMPARE(parse.status, status);
        QCOMPARE(parse.text, text);
    }
};

QTEST_GUILESS_MAIN(TestCommentParser)
#include "test_comment_parser.moc"
