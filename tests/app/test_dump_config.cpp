#include "HeldDumpConfig.h"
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

// Waits for the save being written and for whatever its end starts, so that a save
// owed to a request shows in the files before the test looks.
bool settle(DumpConfig& saver)
{
    if (!saver.wait(10000))
        return false;
    QCoreApplication::processEvents();
    return saver.wait(10000);
}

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

    // A request made while a save is being written is not lost: one more save runs right
    // after it, with no further request, and writes the record as it is when it begins.
    void requestDuringSaveRunsOnceMore()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));

        record.globalVolume = 2;
        saver.requestSave();
        record.globalVolume = 3; // changed again before the next save begins
        saver.release.release(4);
        QTRY_COMPARE_WITH_TIMEOUT(markIn(files.backupPath(2)), 3, 10000);
        QVERIFY(settle(saver));
        QCOMPARE(markIn(files.mainPath()), 3);
        QCOMPARE(markIn(files.backupPath(1)), 1);
        QCOMPARE(saver.backupNumber(), 3);
    }

    void severalRequestsDuringSaveMakeOneMore()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));

        for (int volume : {2, 3, 4}) {
            record.globalVolume = volume;
            saver.requestSave();
        }
        // Room for a third save, so that one run needlessly would show in the files.
        saver.release.release(6);
        QTRY_COMPARE_WITH_TIMEOUT(markIn(files.backupPath(2)), 4, 10000);
        QVERIFY(settle(saver));
        QCOMPARE(markIn(files.mainPath()), 4);
        QCOMPARE(saver.backupNumber(), 3);
        QVERIFY(!QFile::exists(files.backupPath(3)));
    }

    void requestAfterTheFollowingSaveSavesAgain()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));
        record.globalVolume = 2;
        saver.requestSave();
        saver.release.release(4);
        QTRY_COMPARE_WITH_TIMEOUT(markIn(files.backupPath(2)), 2, 10000);
        QVERIFY(settle(saver));

        record.globalVolume = 5;
        saver.release.release(2);
        saver.requestSave();
        QVERIFY(settle(saver));
        QCOMPARE(markIn(files.mainPath()), 5);
        QCOMPARE(markIn(files.backupPath(3)), 5);
        QCOMPARE(markIn(files.backupPath(2)), 2);
        QCOMPARE(saver.backupNumber(), 1);
    }

    // A save ended but its end not yet handled: a request then starts a save at once, and
    // that save is the one owed, not one more.
    void requestAfterSaveEndedTakesOverTheOwedSave()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));
        record.globalVolume = 2;
        saver.requestSave();
        saver.release.release(2);
        QVERIFY(saver.wait(10000)); // no event handled since

        record.globalVolume = 3;
        saver.release.release(4);
        saver.requestSave();
        QVERIFY(settle(saver));
        QCOMPARE(markIn(files.mainPath()), 3);
        QCOMPARE(markIn(files.backupPath(2)), 3);
        QCOMPARE(saver.backupNumber(), 3);
        QVERIFY(!QFile::exists(files.backupPath(3)));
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

    // The close writes the record as it is then, once: the save owed to an earlier request
    // is taken over by it rather than run after it.
    void closeTakesOverAnOwedSave()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsRecord record = SettingsRecord::fresh();
        record.globalVolume = 1;
        HeldDumpConfig saver(record, utils.path());
        saver.requestSave();
        QVERIFY(saver.entered.tryAcquire(1, 10000));
        record.globalVolume = 2;
        saver.requestSave();
        record.globalVolume = 9;

        saver.release.release(6);
        saver.saveAndWait();
        QVERIFY(saver.isFinished());
        QCOMPARE(markIn(files.mainPath()), 9);
        QCOMPARE(markIn(files.backupPath(2)), 9);
        QVERIFY(settle(saver));
        QCOMPARE(saver.backupNumber(), 3);
        QVERIFY(!QFile::exists(files.backupPath(3)));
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
