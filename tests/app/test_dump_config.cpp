#include "app/DumpConfig.h"
#include "app/SettingsFile.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using app::DumpConfig;
using app::SettingsFile;
using app::SettingsRecord;

namespace {

int markIn(const QString& path)
{
    const auto record = SettingsFile::read(path);
    return record ? record->globalVolume : -1;
}

// Holds every write until the test lets it go, so a save can be caught while it runs.
class HeldDumpConfig : public DumpConfig
{
public:
    using DumpConfig::DumpConfig;
    QSemaphore entered;
    QSemaphore release;

protected:
    bool writeFile(const QString& path, const QByteArray& text, QString* error) override
    {
        entered.release();
        release.acquire();
        return DumpConfig::writeFile(path, text, error);
    }
};

} // namespace

class TestDumpConfig : public QObject
{
    Q_OBJECT
private slots:
    void backupsRotate()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        DumpConfig saver(record, utils.path());
        QCOMPARE(saver.backupNumber(), 1);

        const int expectedBackup[] = {1, 2, 3, 1};
        for (int save = 0; save < 4; ++save) {
            record.globalVolume = 40 + save;
            saver.requestSave();
            QVERIFY(saver.wait(10000));
            QCOMPARE(markIn(files.mainPath()), 40 + save);
            QCOMPARE(markIn(files.backupPath(expectedBackup[save])), 40 + save);
        }
        QCOMPARE(markIn(files.backupPath(2)), 41);
        QCOMPARE(markIn(files.backupPath(3)), 42);

        // A new run starts again with backup 1.
        DumpConfig next(record, utils.path());
        record.globalVolume = 77;
        next.requestSave();
        QVERIFY(next.wait(10000));
        QCOMPARE(markIn(files.backupPath(1)), 77);
        QCOMPARE(markIn(files.backupPath(2)), 41);
    }

    void writesTheFileForm()
    {
        QTemporaryDir utils;
        SettingsRecord record = SettingsRecord::fresh();
        record.danmu[3].filterWords = QStringLiteral("【");
        DumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.wait(10000));
        QFile file(SettingsFile(utils.path()).mainPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes, SettingsFile::text(record.toJson()));
        QVERIFY(bytes.contains("\"\xe3\x80\x90\""));
        QVERIFY(!bytes.contains("\\u"));
    }

    void requestDuringSaveIsDropped()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));

        record.globalVolume = 2;
        saver.requestSave(); // dropped: a save is being written
        saver.release.release(2);
        QVERIFY(saver.wait(10000));
        QCOMPARE(markIn(files.mainPath()), 1);
        QCOMPARE(markIn(files.backupPath(1)), 1);
        QVERIFY(!QFile::exists(files.backupPath(2)));
        QCOMPARE(saver.backupNumber(), 2);
    }

    void closeSaveIsNotLost()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));

        record.globalVolume = 9; // changed after the running save took its copy
        std::thread releaser([&saver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            saver.release.release(4);
        });
        saver.saveAndWait();
        releaser.join();
        QVERIFY(saver.isFinished());
        QCOMPARE(markIn(files.mainPath()), 9);
        QCOMPARE(markIn(files.backupPath(2)), 9);
    }

    void failedWriteStillWritesBackup()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        // The settings file's name is taken by a folder, so its write fails.
        QVERIFY(QDir(utils.path()).mkdir(QStringLiteral("config.json")));
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 5;
        DumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.wait(10000));
        QCOMPARE(markIn(files.backupPath(1)), 5);
        QCOMPARE(saver.backupNumber(), 2);
    }
};

QTEST_GUILESS_MAIN(TestDumpConfig)
#include "test_dump_config.moc"
