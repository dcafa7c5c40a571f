// The comments file beside a recording: what an XML reader gets back from it, whole, cut off
// by a kill, written through a disk that fills and frees, or with text no XML may hold.
#include "danmaku/CommentXmlFile.h"
#include "support/CommentXml.h"
#include "support/SmallDisk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using danmaku::Comment;
using danmaku::CommentXmlFile;

namespace {

// Returns the file's bytes, or an empty array when it cannot be opened, so a test on a file that
// was never written fails on its comparisons.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets only the text and receive time; every other field keeps Comment's defaults, which the
// attributes test counts on for a comment with no send stamp and no sender.
Comment comment(const QString& text, qint64 receivedMs = 0)
{
    Comment c;
    c.text = text;
    c.receivedMs = receivedMs;
    return c;
}

} // namespace

class TestCommentXmlFile : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs what a viewer sent with what an XML reader must get back: characters XML 1.0
    // allows survive, markup, "]]>" and line breaks included, while ones it forbids (most C0
    // controls, NUL, unpaired surrogates, U+FFFE and U+FFFF) are dropped so the file stays
    // readable.
    void textComesBackAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("plain") << "hello"
                               << "hello";
        QTest::newRow("chinese and emoji") << QString::fromUtf8("你好😀") << QString::fromUtf8("你好😀");
        QTest::newRow("markup characters") << "<b>&amp;\"'</b>"
                                           << "<b>&amp;\"'</b>";
        QTest::newRow("end of a CDATA section") << "]]>"
                                                << "]]>";
        QTest::newRow("closing tag") << "</d></i><d p=\"1\">"
                                     << "</d></i><d p=\"1\">";
        QTest::newRow("line breaks and tab") << "a\nb\r\nc\td"
                                             << "a\nb\r\nc\td";
        // Nine units go in and four come out: 0x01, 0x08, 0x0B, 0x0C and 0x1F are not allowed in
        // XML 1.0 and go, while 0x7F is allowed and stays, leaving "abc" plus 0x7F.
        QTest::newRow("control characters") << QString::fromUtf16(u"a\x01"
                                                                  "b\x08"
                                                                  "c\x0b\x0c\x1f\x7f",
            9) << QString::fromUtf16(u"abc\x7f", 4);
        QTest::newRow("nul") << QString::fromUtf16(u"a\0b", 3) << "ab";
        // A high surrogate with no low surrogate after it is dropped, so "a", 0xD83D, "b" reads
        // back as "ab".
        QTest::newRow("lone high surrogate") << QString::fromUtf16(u"a\xd83d"
                                                                   "b",
            3) << "ab";
        QTest::newRow("lone low surrogate") << QString::fromUtf16(u"a\xde00"
                                                                  "b",
            3) << "ab";
        // A high surrogate as the very last unit has no partner either, and is dropped in the same
        // way.
        QTest::newRow("high surrogate at the end") << QString::fromUtf16(u"a\xd83d", 2) << "a";
        QTest::newRow("noncharacters") << QString::fromUtf16(u"a\xfffe\xffff"
                                                             "b",
            4) << "ab";
        QTest::newRow("empty") << ""
                               << "";
    }
    void textComesBackAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        // QTemporaryDir removes the folder and the file in it when the test returns.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("part.xml"));
        {
            // The inner scope ends the writer before the file is read back.
            CommentXmlFile file(path);
            // open takes the part's start in milliseconds; the comments at 2000 and 3000 ms fall 1
            // and 2 seconds after it.
            QVERIFY(file.open(1000));
            QVERIFY(file.append(comment(text, 2000)));
            QVERIFY(file.append(comment(QStringLiteral("after"), 3000)));
            QVERIFY(file.close());
        }
        QString error;
        // readCommentXml reports a parse failure through error, so an empty error means the whole
        // file parsed.
        const QList<XmlComment> elements = readCommentXml(contents(path), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(elements.size(), 2);
        // The "line breaks" row reads back with its \r\n intact while the file keeps five
        // newlines, two comment lines and three others. CR and LF in text must therefore be
        // written as character references, since an XML reader turns a literal CR LF into LF.
        QCOMPARE(elements.at(0).text, readBack);
        QCOMPARE(elements.at(1).text, QStringLiteral("after"));
        // One comment a line: nothing a viewer writes breaks a line of the file.
        QCOMPARE(contents(path).count('\n'), 5);
    }

    // 50,000 repetitions of a five-unit piece (three markup characters and a surrogate pair) make
    // a 250,000-unit comment that must be escaped and read back whole.
    void veryLongComment()
    {
        QString text;
        for (int i = 0; i < 50000; ++i)
            text += QStringLiteral("<&>😀");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.xml"));
        {
            CommentXmlFile file(path);
            QVERIFY(file.open(0));
            QVERIFY(file.append(comment(text)));
        } // closed by going
        QString error;
        const QList<XmlComment> elements = readCommentXml(contents(path), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(elements.size(), 1);
        QCOMPARE(elements.at(0).text, text);
    }

    // Expected p attributes for a comment in a part opened at 1700000000000 ms, given its receive
    // time, send stamp and sender.
    void attributes_data()
    {
        QTest::addColumn<qint64>("receivedMs");
        QTest::addColumn<qint64>("sentMs"); // 0: not stamped by the service
        QTest::addColumn<qint64>("uid"); // -1: none
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("unixTime");
        QTest::addColumn<QString>("hash");
        // 1700000012345 − 1700000000000 = 12345 ms gives "12.345"; the unix time comes from the
        // send stamp, 1700000011999 / 1000 = 1700000011, not from the receive time.
        QTest::newRow("stamped") << qint64(1700000012345) << qint64(1700000011999) << qint64(123456789) << "12.345"
                                 << "1700000011"
                                 << "cbf43926";
        // Without a send stamp the unix time falls back to the receive time, 1700000000000 / 1000
        // = 1700000000, and with no sender uid the hash is "0".
        QTest::newRow("at the start") << qint64(1700000000000) << qint64(0) << qint64(-1) << "0.000"
                                      << "1700000000"
                                      << "0";
        // A comment received a second before the part began is clamped to "0.000" rather than
        // given a negative offset, and a uid of 0 also gives hash "0".
        QTest::newRow("before the part began") << qint64(1699999999000) << qint64(0) << qint64(0) << "0.000"
                                               << "1699999999"
                                               << "0";
        // 3600007 ms after the start prints as "3600.007", keeping three decimals past an hour.
        QTest::newRow("an hour in") << qint64(1700003600007) << qint64(1700003600000) << qint64(1) << "3600.007"
                                    << "1700003600"
                                    << "83dcefb7";
    }
    void attributes()
    {
        QFETCH(qint64, receivedMs);
        QFETCH(qint64, sentMs);
        QFETCH(qint64, uid);
        QFETCH(QString, seconds);
        QFETCH(QString, unixTime);
        QFETCH(QString, hash);
        // Only stamped fields are set, so rows holding 0 or -1 leave sentMs and senderUid at their
        // defaults.
        Comment c = comment(QStringLiteral("x"), receivedMs);
        if (sentMs > 0)
            c.sentMs = sentMs;
        if (uid >= 0)
            c.senderUid = uid;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.xml"));
        {
            CommentXmlFile file(path);
            QVERIFY(file.open(1700000000000));
            // A first comment makes the one under test the second row, so its row id, the eighth
            // field, is "2".
            QVERIFY(file.append(comment(QStringLiteral("first"), 1700000000000)));
            QVERIFY(file.append(c));
        }
        QString error;
        const QList<XmlComment> elements = readCommentXml(contents(path), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(elements.size(), 2);
        // Fields in order: seconds, three values the same in every row, unix time, 0, sender hash
        // and row id.
        QCOMPARE(elements.at(1).p,
            (QStringList {seconds, "1", "25", "16777215", unixTime, "0", hash, "2"})); // the second row
        QCOMPARE(elements.at(0).p.value(7), QStringLiteral("1"));
    }

    // A program killed while recording never closes the file: what it leaves reads whole once
    // the closing tag is appended, at every point.
    void killedHalfway()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("killed.xml"));
        // The writer stays open for the whole test and is never closed, standing for a killed
        // process; each read sees only what append has already put on disk.
        CommentXmlFile file(path);
        QVERIFY(file.open(0));
        for (int n = 0; n <= 3; ++n) {
            if (n > 0)
                QVERIFY(file.append(comment(QStringLiteral("<%1>").arg(n))));
            QString error;
            // Adding the closing tag by hand must make every state parse: zero comments after open
            // alone, exactly n after n appends, the last one "<n>" with its brackets restored, so
            // each append leaves whole lines on disk.
            const QList<XmlComment> elements = readCommentXml(contents(path) + "</i>\n", &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(elements.size(), n);
            if (n > 0)
                QCOMPARE(elements.last().text, QStringLiteral("<%1>").arg(n));
        }
    }

    void fullDisk()
    {
        // Every write to /dev/full fails with ENOSPC, so it stands for a disk that is already
        // full.
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        CommentXmlFile file(QStringLiteral("/dev/full"));
        // open returns false on this path, and append on a writer whose open failed returns false
        // as well.
        QVERIFY(!file.open(0));
        QVERIFY(!file.append(comment(QStringLiteral("x"))));
    }

    // A disk that fills while comments come and frees again: the file reads whole, holds every
    // comment whose append succeeded and no other, each whole and once, with row ids 1, 2, 3 ...
    // in order, and ends with "</i>".
    void diskThatFillsAndFreesKeepsTheFileWhole()
    {
        // SmallDisk gives a small file system the test can fill and free; where one cannot be
        // made, the test is skipped with the reason.
        SmallDisk disk(64);
        if (!disk.available())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath(QStringLiteral("part.xml"));
        QStringList kept;
        int refused = 0;
        {
            CommentXmlFile file(path);
            QVERIFY(file.open(0));
            // open has already succeeded, so only appends meet the full disk.
            disk.fill();
            // Lines long enough that the room left in the file's last page is soon used up.
            const QString padding(700, QLatin1Char('x'));
            // Appends stop after three refusals or 1000 comments; each accepted text is recorded
            // so the file can be matched against exactly those, in order.
            for (int n = 1; n <= 1000 && refused < 3; ++n) {
                // Each line holds its number and 700 padding characters, so a line cut off partway
                // would show in the read-back as a broken or extra element.
                const QString text = QStringLiteral("%1 %2").arg(n).arg(padding);
                if (file.append(comment(text)))
                    kept << text;
                else
                    ++refused;
            }
            // All three refusals must come within the 1000 comments; otherwise the disk never
            // filled.
            QCOMPARE(refused, 3);
            disk.free();
            for (int n = 1; n <= 3; ++n) {
                const QString text = QStringLiteral("after %1").arg(n);
                // Once room is back appends must succeed again, so a refusal does not leave the
                // writer stuck.
                QVERIFY(file.append(comment(text)));
                kept << text;
            }
            QVERIFY(file.close());
        }
        QString error;
        const QList<XmlComment> elements = readCommentXml(contents(path), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QStringList texts;
        for (int i = 0; i < elements.size(); ++i) {
            texts << elements.at(i).text;
            // Row ids run 1, 2, 3 over the kept comments only, so a refused append does not use up
            // an id.
            QCOMPARE(elements.at(i).p.value(7), QString::number(i + 1));
        }
        QCOMPARE(texts, kept);
        // The closing tag written by close must reach the disk even after the earlier failures.
        QVERIFY(contents(path).endsWith("</i>\n"));
    }

    // A comments file never replaces one that is there: an earlier recording's comments stay.
    void fileThatIsThereIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("earlier.xml"));
        // A file already at the path stands for an earlier recording's comments.
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier recording's comments");
        earlier.close();
        {
            CommentXmlFile file(path);
            // open refuses a path that already exists, and append on the refused writer fails too,
            // so nothing is written to it.
            QVERIFY(!file.open(0));
            QVERIFY(!file.append(comment(QStringLiteral("x"))));
        }
        // A byte-for-byte comparison shows the file was neither truncated nor appended to.
        QCOMPARE(contents(path), QByteArray("an earlier recording's comments"));
    }

    // A super chat goes in as the converters read it, between the comments, its texts made
    // safe like theirs; an XML reader gets every attribute and the message back.
    void superChatBesideTheComments()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("part.xml"));
        CommentXmlFile file(path);
        // The chat arrives 2500 ms after the start, which the sc element carries as ts="2.500".
        const qint64 start = 1797500100000;
        QVERIFY(file.open(start));
        QVERIFY(file.append(comment(QStringLiteral("before"), start + 1000)));
        danmaku::SuperChat chat;
        chat.id = 9;
        chat.senderUid = 4242;
        // The name holds markup and a double quote, both of which must be escaped inside an
        // attribute value.
        chat.senderName = QStringLiteral("<i>听众\"甲</i>");
        // The message holds markup, an ampersand and a newline, all of which the reader must get
        // back unchanged.
        chat.message = QStringLiteral("好 & <b>粗</b>\n第二行");
        chat.priceYuan = 30;
        chat.seconds = 60;
        chat.receivedMs = start + 2500;
        QVERIFY(file.append(chat));
        QVERIFY(file.append(comment(QStringLiteral("after"), start + 3000)));
        QVERIFY(file.close());

        const QByteArray written = contents(path);
        // Checks the literal attribute order and escaping: <, > and " in the name become &lt;,
        // &gt; and &quot;, and the Chinese characters stay as raw UTF-8; on failure the written
        // file is printed.
        QVERIFY2(
            written.contains(
                "<sc ts=\"2.500\" user=\"&lt;i&gt;听众&quot;甲&lt;/i&gt;\" uid=\"4242\" price=\"30\" time=\"60\">"),
            written.constData());
        QXmlStreamReader reader(written);
        QStringList seen;
        // Start elements are visited in document order, so seen also shows that the chat lies
        // between "before" and "after".
        while (!reader.atEnd()) {
            reader.readNext();
            if (!reader.isStartElement())
                continue;
            if (reader.name() == QLatin1String("sc")) {
                const QXmlStreamAttributes a = reader.attributes();
                seen << a.value("user").toString() << a.value("uid").toString() << a.value("price").toString()
                     << a.value("time").toString() << reader.readElementText();
            } else if (reader.name() == QLatin1String("d")) {
                seen << reader.readElementText();
            }
        }
        // A reader error here would mean the file as a whole is not well-formed XML.
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(seen, (QStringList {"before", chat.senderName, "4242", "30", "60", chat.message, "after"}));
    }

    // A flv, ts or mp4 extension, in any case as the MP4 row shows, is replaced with .xml; any
    // other dotted part of the name is kept and .xml appended.
    void pathBeside_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("xml");
        QTest::newRow("first part") << "/rec/主播_2026-12-17.flv"
                                    << "/rec/主播_2026-12-17.xml";
        QTest::newRow("second part") << "/rec/name_2.flv"
                                     << "/rec/name_2.xml";
        QTest::newRow("ts part") << "/rec/name_3.ts"
                                 << "/rec/name_3.xml";
        // The dot belongs to the folder, so the file name has no extension and gets .xml appended.
        QTest::newRow("dot in the folder") << "/rec.d/name"
                                           << "/rec.d/name.xml";
        QTest::newRow("two dots") << "/rec/a.b.flv"
                                  << "/rec/a.b.xml";
        // After the last dot comes "5 更新直播", which is no video extension, so the whole name is
        // kept.
        QTest::newRow("a version number and no extension") << "/rec/v1.5 更新直播"
                                                           << "/rec/v1.5 更新直播.xml";
        QTest::newRow("a number with a dot and no extension") << "/rec/2.5周年纪念"
                                                              << "/rec/2.5周年纪念.xml";
        QTest::newRow("a later part of a dotted name") << "/rec/v1.6 杂谈_2.flv"
                                                       << "/rec/v1.6 杂谈_2.xml";
        QTest::newRow("mp4 part") << "/rec/2.5周年纪念.MP4"
                                  << "/rec/2.5周年纪念.xml";
    }
    void pathBeside()
    {
        QFETCH(QString, video);
        QFETCH(QString, xml);
        // None of these paths exist, so pathBeside works from the string alone.
        QCOMPARE(CommentXmlFile::pathBeside(video), xml);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestCommentXmlFile)
#include "test_comment_xml_file.moc"
