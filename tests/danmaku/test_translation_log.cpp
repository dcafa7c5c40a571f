/*
 * Tests TranslationLine::display and TranslationLog. The display tests check how a line is
 * formatted. The log tests check the line cap and its bulk trim, the count of shown lines dropped,
 * repeat suppression across tiles, and hidden rooms. TranslationLog::add takes a line and a time
 * in milliseconds and returns Added, with kept, shown and droppedShown, which the tests read after
 * each call. Hidden rooms filter shownLines and shownText but not size, which counts every kept
 * line.
 */
#include "danmaku/TranslationLog.h"

#include <QtTest>

using danmaku::TranslationLine;
using danmaku::TranslationLog;

namespace {

// Every line gets the fixed time 12:34:56, so whole display strings can be compared. The brace
// order is time, tile id, room id, name, text.
TranslationLine line(int tileId, const QString& roomId, const QString& text, const QString& name = QStringLiteral("n"))
{
    return {QTime(12, 34, 56), tileId, roomId, name, text};
}

} // namespace

class TestTranslationLog : public QObject
{
    Q_OBJECT
private slots:
    void display_data()
    {
        QTest::addColumn<int>("tileId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Tile id 2 shows as 窗口3, because display counts windows from one. The room id does not
        // appear in the display string.
        QTest::newRow("grid tile") << 2 << QStringLiteral("主播") << QStringLiteral("【同传】你好")
                                   << QStringLiteral("12:34:56  窗口3  主播  【同传】你好");
        QTest::newRow("floating window") << 9 << QStringLiteral("a") << QStringLiteral("[t] x")
                                         << QStringLiteral("12:34:56  窗口10  a  [t] x");
        QTest::newRow("markup stays text") << 0 << QStringLiteral("<b>n</b>") << QStringLiteral("【<a href=x>y</a>")
                                           << QStringLiteral("12:34:56  窗口1  <b>n</b>  【<a href=x>y</a>");
        // "\r\n" becomes a single blank, while a lone "\n", a lone "\r" and U+2029 each become one
        // blank, so "【1\r\n2\r3" + U+2029 + "4" reads "【1 2 3 4".
        QTest::newRow("line breaks become blanks")
            << 0 << QStringLiteral("a\nb") << QStringLiteral("【1\r\n2\r3") + QChar(0x2029) + QStringLiteral("4")
            << QStringLiteral("12:34:56  窗口1  a b  【1 2 3 4");
        // Each of the two characters U+FDD0 and U+FDD1 is replaced on its own by U+FFFD.
        QTest::newRow("frame marks replaced") << 0 << QStringLiteral("n") << QString(QChar(0xFDD0)) + QChar(0xFDD1)
                                              << QStringLiteral("12:34:56  窗口1  n  ") + QChar(0xFFFD) + QChar(0xFFFD);
    }
    void display()
    {
        QFETCH(int, tileId);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE((TranslationLine {QTime(12, 34, 56), tileId, QStringLiteral("1"), name, text}.display()), expected);
    }

    void capDropsOldestInOneBatch()
    {
        TranslationLog log;
        // All lines come from tile 0 in room 1 at time 0 with different texts, so none of them
        // counts as a repeat.
        for (int k = 0; k < TranslationLog::kMaxLines; ++k)
            QVERIFY(log.add(line(0, QStringLiteral("1"), QString::number(k)), 0).kept);
        QCOMPARE(log.size(), TranslationLog::kMaxLines);
        const auto added = log.add(line(0, QStringLiteral("1"), QStringLiteral("last")), 0);
        QVERIFY(added.shown);
        // Going one past kMaxLines drops kTrimLines of the oldest lines at once. They were all
        // shown, so droppedShown equals kTrimLines.
        QCOMPARE(added.droppedShown, TranslationLog::kTrimLines);
        QCOMPARE(log.size(), TranslationLog::kMaxLines + 1 - TranslationLog::kTrimLines);
        const QStringList lines = log.shownLines();
        // Texts 0 to kTrimLines-1 are gone, so the oldest line left carries the text kTrimLines.
        QVERIFY(lines.first().endsWith(QStringLiteral("  %1").arg(TranslationLog::kTrimLines)));
        QVERIFY(lines.last().endsWith(QStringLiteral("  last")));
        // and it stays bounded
        for (int k = 0; k < 3 * TranslationLog::kMaxLines; ++k)
            log.add(line(0, QStringLiteral("1"), QStringLiteral("more %1").arg(k)), 0);
        // After three times the cap in further adds, size still stays within kMaxLines.
        QVERIFY(log.size() <= TranslationLog::kMaxLines);
    }

    // The numbers themselves: 5000 lines at most, the oldest 1000 going at once past that.
    void capInLines_data()
    {
        QTest::addColumn<int>("added");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("oldest");
        QTest::addColumn<int>("dropped"); // by the last line added
        // With a cap of 5000 and a trim of 1000: 5001 adds leave 4001 lines starting at 1000. 6000
        // adds fill back to 5000 with nothing dropped by the last add. 6001 adds drop 1000 more,
        // leaving 4001 lines starting at 2000.
        QTest::newRow("at the cap") << 5000 << 5000 << 0 << 0;
        QTest::newRow("one past the cap") << 5001 << 4001 << 1000 << 1000;
        QTest::newRow("at the cap again") << 6000 << 5000 << 1000 << 0;
        QTest::newRow("past it again") << 6001 << 4001 << 2000 << 1000;
    }
    void capInLines()
    {
        QFETCH(int, added);
        QFETCH(int, kept);
        QFETCH(int, oldest);
        QFETCH(int, dropped);
        TranslationLog log;
        TranslationLog::Added last;
        for (int k = 0; k < added; ++k)
            last = log.add(line(0, QStringLiteral("1"), QString::number(k)), 0);
        QCOMPARE(log.size(), kept);
        QCOMPARE(last.droppedShown, dropped);
        const QStringList lines = log.shownLines();
        QCOMPARE(lines.size(), kept);
        QCOMPARE(lines.first(), QStringLiteral("12:34:56  窗口1  n  %1").arg(oldest));
        QCOMPARE(lines.last(), QStringLiteral("12:34:56  窗口1  n  %1").arg(added - 1));
    }

    void droppedCountsOnlyShownLines()
    {
        TranslationLog log;
        // Room 2 is hidden before filling. Odd k go to room 2, so the oldest kTrimLines lines are
        // half shown and half hidden, and only the shown half (kTrimLines/2) counts in
        // droppedShown.
        log.setRoomHidden(QStringLiteral("2"), true);
        for (int k = 0; k < TranslationLog::kMaxLines; ++k)
            log.add(line(0, k % 2 ? QStringLiteral("2") : QStringLiteral("1"), QString::number(k)), 0);
        const auto added = log.add(line(0, QStringLiteral("2"), QStringLiteral("hidden")), 0);
        // A line for a hidden room is still stored (kept) but not shown.
        QVERIFY(added.kept);
        QVERIFY(!added.shown);
        QCOMPARE(added.droppedShown, TranslationLog::kTrimLines / 2);
    }

    void repeats_data()
    {
        QTest::addColumn<int>("secondTile");
        QTest::addColumn<QString>("secondRoom");
        QTest::addColumn<QString>("secondText");
        QTest::addColumn<qint64>("secondAt");
        QTest::addColumn<bool>("kept");
        // The first line comes from tile 0 at 1000 ms. The same room and text from another tile at
        // 2000 ms is treated as a repeat and not kept; a different tile, room or text, or the same
        // tile again, is kept.
        QTest::newRow("same room and text from another tile") << 9 << "1"
                                                              << "【a" << qint64(2000) << false;
        QTest::newRow("same tile says it again") << 0 << "1"
                                                 << "【a" << qint64(2000) << true;
        QTest::newRow("another room") << 9 << "2"
                                      << "【a" << qint64(2000) << true;
        QTest::newRow("another text") << 9 << "1"
                                      << "【b" << qint64(2000) << true;
        // At 2000 + kRepeatWindowMs the gap from the first line is kRepeatWindowMs + 1000, past
        // the repeat window, so the line is kept.
        QTest::newRow("long after") << 9 << "1"
                                    << "【a" << qint64(2000) + TranslationLog::kRepeatWindowMs << true;
    }
    void repeats()
    {
        QFETCH(int, secondTile);
        QFETCH(QString, secondRoom);
        QFETCH(QString, secondText);
        QFETCH(qint64, secondAt);
        QFETCH(bool, kept);
        TranslationLog log;
        QVERIFY(log.add(line(0, QStringLiteral("1"), QStringLiteral("【a")), 1000).kept);
        QCOMPARE(log.add(line(secondTile, secondRoom, secondText), secondAt).kept, kept);
        QCOMPARE(log.size(), kept ? 2 : 1);
    }

    void hiddenRoomsFilterShownLinesAndText()
    {
        TranslationLog log;
        log.add(line(0, QStringLiteral("1"), QStringLiteral("【one"), QStringLiteral("甲")), 0);
        log.add(line(1, QStringLiteral("2"), QStringLiteral("【two"), QStringLiteral("乙")), 0);
        log.add(line(2, QStringLiteral("1"), QStringLiteral("【three"), QStringLiteral("甲")), 0);
        // The duplicate "2" collapses to one entry, and "7" is kept although no line names that
        // room. The list keeps first-insertion order.
        log.setHiddenRooms({QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("7")});
        QCOMPARE(log.hiddenRooms(), (QStringList {QStringLiteral("2"), QStringLiteral("7")}));
        QCOMPARE(
            log.shownText(), QStringLiteral("12:34:56  窗口1  甲  【one\n12:34:56  窗口3  甲  【three\n").toUtf8());
        log.setRoomHidden(QStringLiteral("2"), false);
        log.setRoomHidden(QStringLiteral("1"), true);
        QCOMPARE(log.shownLines(), QStringList {QStringLiteral("12:34:56  窗口2  乙  【two")});
        log.clear();
        QCOMPARE(log.size(), 0);
        QCOMPARE(log.shownText(), QByteArray());
        // clear() empties the lines but keeps the hidden rooms. Room 2 was unhidden and room 1 was
        // added after 7, giving "7", "1".
        QCOMPARE(log.hiddenRooms(), (QStringList {QStringLiteral("7"), QStringLiteral("1")}));
    }
};

QTEST_GUILESS_MAIN(TestTranslationLog)
#include "test_translation_log.moc"
