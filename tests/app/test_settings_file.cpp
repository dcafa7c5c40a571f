/*
 * Checks how SettingsFile picks, names and writes the settings file. Each fallbackOrder row puts
 * files on disk for config.json and its three numbered backups, using put and the two record
 * builders, then calls load once; the chosen file shows in its global volume. The write tests show
 * two outcomes: write replaces the whole file, or it fails with an error text and leaves the
 * earlier file as the only file in the folder. The size-limit test changes a process-wide limit
 * and restores it before any later check can end the test early.
 */
#include "app/SettingsFile.h"

#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using app::SettingsFile;
using app::SettingsRecord;

namespace {

// A usable record whose global volume tells which file it came from.
QByteArray recordMarked(int globalVolume)
{
    // A fresh record passes every check, so the volume is the only thing that tells these files
    // apart.
    SettingsRecord record = SettingsRecord::fresh();
    record.globalVolume = globalVolume;
    return SettingsFile::text(record.toJson());
}

// A record that is usable but for its layout.
QByteArray recordWithLayout(const QByteArray& layout)
{
    SettingsRecord::Json record = SettingsRecord::fresh().toJson();
    // The layout text is parsed into the JSON unchecked, so a layout outside the grid still
    // reaches the file.
    record["layout"] = SettingsRecord::Json::parse(layout.toStdString());
    return SettingsFile::text(record);
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // QVERIFY returns only from this helper, but a failed open still marks the running test as
    // failed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT
private slots:
    // Each row: what stands in config.json and the three backups ("-" for no file,
    // "good N" for a usable record marked N); which mark the loader picks (0: fresh).
    void fallbackOrder_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("picked");

        QTest::newRow("settings file first") << QStringList {"good 1", "good 2", "good 3", "good 4"} << 1;
        QTest::newRow("empty file, backup 1 missing, backup 2") << QStringList {"", "-", "good 2", "good 3"} << 2;
        // An empty object parses but lacks the required keys, so it is passed over like a damaged
        // file.
        QTest::newRow("empty object passed over") << QStringList {"{}", "{}", "good 2", "-"} << 2;
        QTest::newRow("missing") << QStringList {"-", "good 1", "good 2", "-"} << 1;
        QTest::newRow("unparsable") << QStringList {"{\"roomid\": ", "not json", "-", "good 3"} << 3;
        QTest::newRow("not an object") << QStringList {"[1, 2]", "42", "-", "good 3"} << 3;
        // Here roomid has the right type but player does not, so the record fails its shape check.
        QTest::newRow("wrong shape goes to the next backup")
            << QStringList {"{\"roomid\": {}, \"player\": 5}", "good 1", "-", "-"} << 1;
        QTest::newRow("layout outside the grid goes to the next backup")
            << QStringList {"layout [[2000000000, 0, 1, 1]]", "layout [[-5, -3, 1, 1]]", "good 2", "-"} << 2;
        // An empty array parses but is not an object, so it is passed over too.
        QTest::newRow("nothing usable gives the fresh record") << QStringList {"", "{}", "-", "[]"} << 0;
        QTest::newRow("no files at all") << QStringList {"-", "-", "-", "-"} << 0;
    }

    void fallbackOrder()
    {
        QFETCH(QStringList, files);
        QFETCH(int, picked);
        // Each row gets its own empty folder, so files written for earlier rows cannot be picked.
        QTemporaryDir utils;
        const SettingsFile settings(utils.path());
        const QStringList paths
            = {settings.mainPath(), settings.backupPath(1), settings.backupPath(2), settings.backupPath(3)};
        // Index k matches the order of the files column: the main file, then backups 1 to 3.
        for (int k = 0; k < 4; ++k) {
            const QString& what = files[k];
            if (what == QLatin1String("-"))
                continue;
            // The prefixes are 7 and 5 characters long, so mid keeps what follows; for example,
            // "good 3" writes a record marked 3.
            if (what.startsWith(QLatin1String("layout ")))
                put(paths[k], recordWithLayout(what.mid(7).toUtf8()));
            else if (what.startsWith(QLatin1String("good ")))
                put(paths[k], recordMarked(what.mid(5).toInt()));
            else
                put(paths[k], what.toUtf8());
        }
        const SettingsRecord record = settings.load();
        // 30 is the global volume of a fresh record. No row uses 30 as a mark, so a picked file
        // cannot be mistaken for the fresh record.
        QCOMPARE(record.globalVolume, picked == 0 ? 30 : picked);
        // When nothing is usable, the whole text is compared, so a half-read record with a volume
        // of 30 would still fail.
        if (picked == 0)
            QCOMPARE(SettingsFile::text(record.toJson()), SettingsFile::text(SettingsRecord::fresh().toJson()));
    }

    void backupNamesAreTheProgramsOwn()
    {
        // The folder need not exist, because only the names are built.
        const SettingsFile settings(QStringLiteral("/x/utils"));
        QCOMPARE(settings.mainPath(), QStringLiteral("/x/utils/config.json"));
        QCOMPARE(settings.backupPath(2), QStringLiteral("/x/utils/config_备份2.json"));
    }

    void writeReplacesWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        // The old content is longer than the new one, so any untruncated tail would show up in the
        // comparison below.
        put(path, QByteArray(5000, 'x'));
        QString error;
        QVERIFY(SettingsFile::write(path, "{\"a\": 1}", &error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"a\": 1}"));
    }

    void failedWriteKeepsPreviousFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.json"));
        put(path, "previous");
        // A file size limit makes the write fail halfway, as a full disk would, even for root.
        struct rlimit saved;
        // The current limit is saved so it can be put back after the write.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = 1000;
        // By POSIX default, passing the size limit raises SIGXFSZ and ends the process; ignored,
        // the write returns an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        // 100000 bytes is far past the 1000-byte limit, so the write stops partway.
        const bool written = SettingsFile::write(path, QByteArray(100000, 'n'), &error);
        // The limit is restored before any check, so a failing QVERIFY cannot leave later tests
        // under it.
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous"));
        // Only config.json is left, so no partial or temporary file stays behind after the
        // failure.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"config.json"});
    }

    void missingFolderFails()
    {
        QTemporaryDir dir;
        QString error;
        // The utils subfolder does not exist, and write reports failure instead of creating it.
        QVERIFY(!SettingsFile::write(dir.filePath(QStringLiteral("utils/config.json")), "{}", &error));
        QVERIFY(!error.isEmpty());
    }
};

// No application object is created, since these tests only touch files.
QTEST_APPLESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
