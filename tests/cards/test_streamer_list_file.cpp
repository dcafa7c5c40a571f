/*
 * Tests StreamerListFile, which reads a comma-separated list named vtb.csv in a given folder and
 * changes it only by replacing the whole file. read returns the number of lines, the rows split on
 * commas and an error text that is empty when the whole file was read. replace takes the new lines
 * and reports failure through its result and an optional error string. Each test works in a fresh
 * QTemporaryDir and writes raw bytes with the write helper before reading.
 */
#include "cards/StreamerListFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using cards::RoomRows;
using cards::StreamerListFile;

// The streamer list file in the utils folder: how its lines are read, and that it is only
// ever replaced whole.
class TestStreamerListFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void missingFileGivesNothing();
    void replacesWhole();
    void failedReplaceLeavesTheFile();

private:
    // QVERIFY and QCOMPARE return from this helper on failure, not from the calling test, so the
    // failure is recorded but the caller carries on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
};

void TestStreamerListFile::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<RoomRows>("rows");
    QTest::addColumn<bool>("whole");

    // UTF-8 text comes back as the same characters, and a fourth field is kept in its row rather
    // than dropped.
    QTest::newRow("three lines") << QByteArray("甲,1,个人势\n乙,2,社团,extra\n丙,3,x\n") << 3
                                 << RoomRows({{"甲", "1", "个人势"}, {"乙", "2", "社团", "extra"}, {"丙", "3", "x"}})
                                 << true;
    // Leading blanks and the CR of a CRLF ending are trimmed away, and a last line with no line
    // feed still counts.
    QTest::newRow("no final line feed, blanks trimmed")
        << QByteArray("  a,1,g\r\nb,2,h") << 2 << RoomRows({{"a", "1", "g"}, {"b", "2", "h"}}) << true;
    // A line of only blanks trims to nothing and gives an empty row, keeping its place rather than
    // being skipped.
    QTest::newRow("blank line gives an empty row")
        << QByteArray("a,1,g\n   \nb,2,h\n") << 3 << RoomRows({{"a", "1", "g"}, {}, {"b", "2", "h"}}) << true;
    // The second line has only two fields, so reading stops there. lineCount still counts all 3
    // lines, but rows holds only the lines up to and including the short one, and an error is set.
    QTest::newRow("short line stops the reading")
        << QByteArray("a,1,g\nb,2\nc,3,i\n") << 3 << RoomRows({{"a", "1", "g"}, {"b", "2"}}) << false;
    QTest::newRow("empty file") << QByteArray() << 0 << RoomRows() << true;
}

void TestStreamerListFile::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lineCount);
    QFETCH(RoomRows, rows);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    const StreamerListFile file(dir.path());
    write(file.path(), text);
    const StreamerListFile::Contents contents = file.read();
    QCOMPARE(contents.lineCount, lineCount);
    QCOMPARE(contents.rows, rows);
    QCOMPARE(contents.error.isEmpty(), whole);
}

void TestStreamerListFile::missingFileGivesNothing()
{
    QTemporaryDir dir;
    const StreamerListFile::Contents contents = StreamerListFile(dir.path()).read();
    QCOMPARE(contents.lineCount, 0);
    QVERIFY(contents.rows.isEmpty());
    QVERIFY(!contents.error.isEmpty());
}

void TestStreamerListFile::replacesWhole()
{
    QTemporaryDir dir;
    const StreamerListFile file(dir.path());
    // The file's name within the folder is fixed, so path() is the folder joined with vtb.csv.
    QCOMPARE(file.path(), dir.filePath("vtb.csv"));
    write(file.path(), "old,1,g\nold,2,g\nold,3,g\n");
    // Two new lines replace three old ones. The file then holds exactly the new lines, encoded as
    // UTF-8, with nothing left of the third old line.
    QVERIFY(file.replace({"新,10,团\n", "b,20,h\n"}));
    QFile result(file.path());
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QString("新,10,团\nb,20,h\n").toUtf8());
}

void TestStreamerListFile::failedReplaceLeavesTheFile()
{
    QTemporaryDir dir;
    const StreamerListFile file(dir.path());
    const QByteArray before = "a,1,g\n";
    write(file.path(), before);
    // A folder that may not be written to: the new file cannot even be begun beside the old.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Some accounts, such as root, can write to a folder whatever its permissions say. If a probe
    // file opens anyway, the premise of the test does not hold, so it is skipped.
    if (QFile(dir.filePath("probe")).open(QIODevice::WriteOnly))
        QSKIP("running with rights that ignore folder permissions");
    QString error;
    QVERIFY(!file.replace({"b,2,h\n"}, &error));
    QVERIFY(!error.isEmpty());
    // Write permission is given back so that QTemporaryDir can delete the folder when the test
    // ends. Reading the old file needs only the rights that were kept.
    QVERIFY(
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QFile result(file.path());
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), before);
}

QTEST_APPLESS_MAIN(TestStreamerListFile)
#include "test_streamer_list_file.moc"
