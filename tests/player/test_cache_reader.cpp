/*
 * Checks CacheReader, which reads a cache file that may still be growing and takes a callback
 * saying whether the download is still running. Each test writes to a fresh file in a temporary
 * folder and reads it through the same readAll loop. Together the tests pin down what read
 * returns: at the end of the file it waits while the callback says the download is running, and it
 * returns 0 once the download has stopped. It also returns 0 after abort or once the file has been
 * truncated below the read position, and -1 when the reader was never opened.
 */
#include "player/CacheReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <future>

using player::CacheReader;

namespace {

// Append mode adds each chunk after what is already there, the way a download grows the file.
// QVERIFY and QCOMPARE here return from this helper only, but a failure is still recorded for the
// running test.
void append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

QByteArray readAll(CacheReader& reader)
{
    QByteArray all;
    // A seven-byte buffer makes every read take several calls: the 24-byte header text comes back
    // as 7, 7, 7 and 3 bytes, then a read of 0.
    char buffer[7];
    for (;;) {
        const qint64 n = reader.read(buffer, sizeof buffer);
        // Both 0 (end of stream) and a negative value (error) end the loop.
        if (n <= 0)
            break;
        all.append(buffer, int(n));
    }
    return all;
}

} // namespace

class TestCacheReader : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test. The folder is shared by all tests of this object, so the file is
    // removed and each test's appends start from an empty file.
    void init()
    {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("0.flv"));
        QFile::remove(path);
    }

    void readsWholeFileWhenDownloadHasStopped()
    {
        append(path, "FLV header and some tags");
        // The callback says the download has stopped, so reaching the end of the file means the
        // end of the stream.
        CacheReader reader(path, [] { return false; });
        QVERIFY(reader.open());
        QCOMPARE(readAll(reader), QByteArray("FLV header and some tags"));
        char c;
        QCOMPARE(reader.read(&c, 1), qint64(0));
    }

    void missingFileDoesNotOpen()
    {
        CacheReader reader(path, [] { return true; });
        QVERIFY(!reader.open());
        char c;
        // A reader that never opened returns -1, not the 0 of a normal end.
        QCOMPARE(reader.read(&c, 1), qint64(-1));
    }

    // The heart of playing a growing file: at its end the reader waits, picks up what the
    // download appends, and ends only after the download has stopped.
    void waitsForMoreWhileDownloading()
    {
        append(path, "first");
        std::atomic<bool> downloading {true};
        CacheReader reader(path, [&downloading] { return downloading.load(); });
        QVERIFY(reader.open());
        auto consumer = std::async(std::launch::async, [&reader] { return readAll(reader); });
        // Waiting five wait steps shows the consumer is still blocked at the end of "first", since
        // the callback keeps saying the download is running.
        QTest::qWait(5 * CacheReader::kWaitStepMs);
        QVERIFY(consumer.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout);
        append(path, "-second");
        QTest::qWait(5 * CacheReader::kWaitStepMs);
        QVERIFY(consumer.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout);
        append(path, "-third");
        // The flag is cleared only after the last append, so the reader still picks up "-third"
        // before it ends.
        downloading = false;
        QCOMPARE(consumer.get(), QByteArray("first-second-third"));
    }

    void abortReleasesAWaitingRead()
    {
        append(path, "x");
        CacheReader reader(path, [] { return true; });
        QVERIFY(reader.open());
        char c;
        // This read consumes the only byte, so the next read sits at the end of the file and
        // waits.
        QCOMPARE(reader.read(&c, 1), qint64(1));
        auto waiting = std::async(std::launch::async, [&reader] {
            char d;
            return reader.read(&d, 1);
        });
        QTest::qWait(3 * CacheReader::kWaitStepMs);
        QVERIFY(waiting.wait_for(std::chrono::milliseconds(0)) == std::future_status::timeout);
        reader.abort();
        QCOMPARE(waiting.get(), qint64(0));
        QVERIFY(reader.isAborted());
        // A player started again reads on.
        reader.reset();
        append(path, "y");
        QCOMPARE(reader.read(&c, 1), qint64(1));
        QCOMPARE(c, 'y');
    }

    // The fetcher's next run truncates the file; the old reader must not wait for the new
    // stream to pass its old position and then play the middle of another stream.
    void truncatedFileEndsTheStream()
    {
        append(path, "0123456789");
        CacheReader reader(path, [] { return true; });
        QVERIFY(reader.open());
        char buffer[10];
        QCOMPARE(reader.read(buffer, 10), qint64(10));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("ab");
        file.close();
        // The file is now 2 bytes long and the position is 10, so the read ends with 0 even though
        // the download still counts as running.
        QCOMPARE(reader.read(buffer, 10), qint64(0));
    }

    // The fetcher deletes its file when its run ends; what the reader has open stays readable.
    void deletedFileStaysReadable()
    {
#ifdef Q_OS_WIN
        QSKIP("an open file cannot be deleted on Windows");
#endif
        append(path, "kept");
        CacheReader reader(path, [] { return false; });
        QVERIFY(reader.open());
        // On these systems a file that is open can be removed, and the reader keeps its open
        // handle.
        QVERIFY(QFile::remove(path));
        QCOMPARE(readAll(reader), QByteArray("kept"));
    }

    void reopenStartsFromTheBeginning()
    {
        append(path, "again");
        CacheReader reader(path, [] { return false; });
        QVERIFY(reader.open());
        QCOMPARE(readAll(reader), QByteArray("again"));
        // Closing and opening again starts from offset 0, so the whole content is read a second
        // time.
        reader.close();
        QVERIFY(reader.open());
        QCOMPARE(readAll(reader), QByteArray("again"));
    }

private:
    QTemporaryDir dir;
    QString path;
};

QTEST_GUILESS_MAIN(TestCacheReader)
#include "test_cache_reader.moc"
