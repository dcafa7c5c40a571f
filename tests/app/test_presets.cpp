/*
 * Tests preset export and import and the save on close through MainWindow, inside a temporary
 * folder. The folder holds a utils folder, where SettingsFile keeps the settings file and its
 * backups, and a cache folder. Prompts is put into recording, so file dialogs answer with what
 * setNextFileName gave them and messages are collected for takeShownMessages instead of shown. One
 * LiveSim, started for the whole case, answers room lookups. init and cleanup give each test a
 * fresh folder, so no settings file exists until something writes one.
 */
#include "app/DumpConfig.h"
#include "app/MainWindow.h"
#include "app/SettingsFile.h"
#include "cards/CoverLabel.h"
#include "cards/LiverPanel.h"
#include "support/LiveSim.h"
#include "widgets/Prompts.h"

#include <QGridLayout>
#include <QTemporaryDir>
#include <QtTest>

using app::MainWindow;
using app::SettingsFile;
using app::SettingsRecord;
using widgets::Prompts;

namespace {

// Gives empty bytes for a missing or unreadable file, so comparing a file that was never written
// fails on its contents.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    // WriteOnly truncates the file, and it is closed when file leaves scope, so the bytes are on
    // disk when put returns.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestPresets : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> temporary;
    std::unique_ptr<LiveSim> sim; // the card panel's poller and the tiles ask it, never the internet
    QString path(const QString& name) const { return temporary->filePath(name); }
    QString utils() const { return path(QStringLiteral("utils")); }
    QString cache() const { return path(QStringLiteral("cache/1")); }

private slots:
    void initTestCase()
    {
        // The sim knows a single room, 7000900, with short number 901. This is what lets the
        // imported 901 be resolved to its full number later.
        sim = std::make_unique<LiveSim>(R"({"rooms": [{"roomId": 7000900, "shortId": 901, "uid": 9, "uname": "x"}]})");
        QVERIFY2(sim->started(), qPrintable(sim->startError()));
        sim->useEndpoints();
    }

    void init()
    {
        temporary = std::make_unique<QTemporaryDir>();
        QDir(temporary->path()).mkpath(QStringLiteral("utils"));
        QDir(temporary->path()).mkpath(QStringLiteral("cache/1"));
        // Recording is switched on per test and off again in cleanup.
        Prompts::setRecording(true);
    }

    void cleanup()
    {
        // Resetting the directory deletes it together with everything the test wrote.
        temporary.reset();
        Prompts::setRecording(false);
    }

    void exportWritesTheRecord()
    {
        MainWindow window(cache(), utils());
        const QString file = path(QStringLiteral("preset.json"));
        Prompts::setNextFileName(file);
        window.exportConfig();
        // The export must be byte for byte the text SettingsFile makes of the current record.
        QCOMPARE(readAll(file), SettingsFile::text(window.settings().toJson()));
        QCOMPARE(Prompts::takeShownMessages(), QStringList {"导出预设: 导出完成"});
    }

    void exportCancelledOrFailedShowsNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << QString();
        // The relative path is placed under the temporary folder, where no such subfolder exists,
        // so the write cannot succeed.
        QTest::newRow("folder missing") << "no/such/folder/preset.json";
    }

    void exportCancelledOrFailedShowsNothing()
    {
        QFETCH(QString, answer);
        MainWindow window(cache(), utils());
        // An empty answer stands for a cancelled dialog and is passed on unchanged.
        Prompts::setNextFileName(answer.isEmpty() ? answer : path(answer));
        window.exportConfig();
        QVERIFY(Prompts::takeShownMessages().isEmpty());
        // Only the utils and cache folders are in the temporary root, so any file there would be a
        // leftover of the export.
        QCOMPARE(QDir(temporary->path()).entryList(QDir::Files), QStringList());
    }

    void importTakesEffectAndIsWhatIsSaved()
    {
        MainWindow window(cache(), utils());
        const SettingsRecord& config = window.settings();
        // A pointer into the record's danmu array, taken before the import.
        const danmaku::TextSetting* tileEntry = &config.danmu[2];

        // Starting from a fresh record's JSON keeps every other key usable, so only the keys set
        // below differ.
        SettingsRecord::Json preset = SettingsRecord::fresh().toJson();
        preset["roomid"] = SettingsRecord::Json::parse("{\"900\": true, \"21396545\": false, \"901\": false}");
        preset["layout"] = SettingsRecord::Json::parse("[[0, 0, 1, 1]]");
        preset["player"][0] = "900";
        preset["volume"][0] = 11;
        preset["muted"][0] = 2;
        preset["danmu"][2] = SettingsRecord::Json::parse("[false, 70, 4, 4, 1, \"x\"]");
        preset["globalVolume"] = 64;
        const QString file = path(QStringLiteral("preset.json"));
        put(file, SettingsFile::text(preset));

        Prompts::setNextFileName(file);
        window.importConfig();
        QCOMPARE(Prompts::takeShownMessages(), QStringList {"导入预设: 导入完成"});

        QCOMPARE(config.layout.size(), size_t(1));
        QCOMPARE(config.player[0].text(), QStringLiteral("900"));
        QCOMPARE(config.volume[0], 11);
        QCOMPARE(config.muted[0], 2);
        QCOMPARE(config.globalVolume, 64);
        QCOMPARE(tileEntry->opacity, 70); // the record's entry changed where it was
        // New rooms are appended unpinned; rooms already there keep their pin.
        // 901 is the short number of room 7000900 and is added under its full number, once
        // it has been looked up.
        QTRY_COMPARE(config.roomid.size(), 24);
        QCOMPARE(config.roomid.roomIds().mid(22), QStringList({"900", "7000900"}));
        // The card panel holds one cover per room, in the same order as the record's list.
        QCOMPARE(window.panel()->coverList.size(), 24);
        QCOMPARE(window.panel()->coverList.last()->roomID, QStringLiteral("7000900"));
        QVERIFY(!config.roomid.isPinned(QStringLiteral("900")));
        QVERIFY(config.roomid.isPinned(QStringLiteral("21396545")));

        // The import asked for a save of the imported record, the added rooms for one more.
        const auto savedRooms = [&] {
            // Waits for any running save before reading the file. A save that starts later is
            // caught when QTRY calls this again.
            window.saver()->wait(10000);
            const auto saved = SettingsFile::read(SettingsFile(utils()).mainPath());
            // A global volume of 64 marks a file written after the import. Anything else gives -1
            // and keeps QTRY polling.
            return saved && saved->globalVolume == 64 ? saved->roomid.size() : -1;
        };
        // Reaching 24 shows that the save including the added rooms reached disk, not only the
        // save of the import itself.
        QTRY_COMPARE(savedRooms(), 24);
    }

    void unusableImportDoesNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("not json") << QByteArray("{\"roomid\"");
        QTest::newRow("wrong shape") << QByteArray("{\"roomid\": {}, \"layout\": 3}");
        SettingsRecord::Json outside = SettingsRecord::fresh().toJson();
        // The second entry's row lies far outside the grid, so the whole preset is refused even
        // though the first entry is fine.
        outside["layout"] = SettingsRecord::Json::parse("[[0, 0, 1, 1], [2000000000, 0, 1, 1]]");
        QTest::newRow("layout outside the grid") << SettingsFile::text(outside);
    }

    void unusableImportDoesNothing()
    {
        QFETCH(QByteArray, contents);
        MainWindow window(cache(), utils());
        const QByteArray before = SettingsFile::text(window.settings().toJson());
        const QString file = path(QStringLiteral("bad.json"));
        put(file, contents);
        Prompts::setNextFileName(file);
        window.importConfig();
        QVERIFY(Prompts::takeShownMessages().isEmpty());
        QCOMPARE(SettingsFile::text(window.settings().toJson()), before);
        // A refused import must not start the saver, so no settings file is created.
        QVERIFY(!window.saver()->isRunning());
        QVERIFY(!QFile::exists(SettingsFile(utils()).mainPath()));
    }

    void closingSavesTheSettings()
    {
        MainWindow window(cache(), utils());
        window.show();
        // The file is read right after close without waiting, so closing must finish its save
        // first.
        window.close();
        QVERIFY(!window.isVisible());
        QCOMPARE(readAll(SettingsFile(utils()).mainPath()), SettingsFile::text(window.settings().toJson()));
        // The same save also writes backup 1.
        QVERIFY(QFile::exists(SettingsFile(utils()).backupPath(1)));
    }

    void mainWindowShape()
    {
        MainWindow window(cache(), utils());
        QCOMPARE(window.windowTitle(), QStringLiteral("Vistomar"));
        QCOMPARE(window.size(), QSize(1600, 900));
        QCOMPARE(window.grid()->spacing(), 0);
        QCOMPARE(window.grid()->contentsMargins(), QMargins());
        // The cache folder given to the constructor is the one the window reports.
        QCOMPARE(window.runCacheFolder(), cache());
    }
};

QTEST_MAIN(TestPresets)
#include "test_presets.moc"
