/*
 * Tests a settings store that holds a settings record, emits `changed` with a key and a position
 * when a setter alters a value, and writes the record to a main file in a folder through a
 * separate saver. The data-driven test runs one setter per row on a fresh record, then checks the
 * signal and the JSON saved under a pointer path. Other tests check three things: setting a value
 * already held emits nothing and starts no save; a burst of changes during a save costs one extra
 * save of the last state; and, with a saver held on semaphores, a change made during a save is
 * written after it without another request.
 */
#include "HeldDumpConfig.h"
#include "app/DumpConfig.h"
#include "app/SettingsFile.h"
#include "app/SettingsStore.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using app::DumpConfig;
using app::SettingsFile;
using app::SettingsRecord;
using app::SettingsStore;
using Json = SettingsRecord::Json;
using Key = SettingsStore::Key;

namespace {

// Wraps one setter call so that a data row can carry it as a QTest column.
struct Change
{
    std::function<void(SettingsStore&)> apply;
};

// Returns a null Json when the file cannot be opened, and a discarded value when its text does not
// parse, because exceptions are turned off. Neither is an object, so a half-written file never
// throws.
Json savedIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

// Gives -1 when the file is missing, unreadable, not an object or lacks the key, so a polling
// comparison keeps retrying.
int volumeIn(const QString& path)
{
    const Json saved = savedIn(path);
    return saved.is_object() ? saved.value("globalVolume", -1) : -1;
}

} // namespace

// Registers Change with the meta-type system, which `addColumn<Change>` and `QFETCH` need.
Q_DECLARE_METATYPE(Change)

class TestSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    // `QSignalSpy` can only record, and `value<Key>()` only read back, an argument whose type is
    // registered.
    void initTestCase() { qRegisterMetaType<Key>(); }

    void aChangeIsToldAndSaved_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<Key>("key");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("stored");

        // Marks a change that concerns every position rather than one tile.
        const int every = SettingsStore::kEveryPosition;
        QTest::newRow("the global volume moved") << Change {[](SettingsStore& s) { s.setGlobalVolume(64); }}
                                                 << Key::GlobalVolume << every << "globalVolume" << QByteArray("64");
        QTest::newRow("the control bar hidden") << Change {[](SettingsStore& s) { s.setControl(false); }}
                                                << Key::Control << every << "control" << QByteArray("false");
        QTest::newRow("software decoding chosen")
            << Change {[](SettingsStore& s) { s.setHardwareDecode(false); }} << Key::HardwareDecode << every
            << "hardwareDecode" << QByteArray("false");
        QTest::newRow("every tile muted") << Change {[](SettingsStore& s) { s.setMutedForAll(2); }} << Key::Muted
                                          << every << "muted" << QByteArray("[2,2,2,2,2,2,2,2,2]");
        QTest::newRow("every tile's volume set")
            << Change {[](SettingsStore& s) { s.setVolumeForAll(12); }} << Key::Volume << every << "volume"
            << QByteArray("[12,12,12,12,12,12,12,12,12]");
        QTest::newRow("every tile's audio channel set")
            << Change {[](SettingsStore& s) { s.setAudioChannelForAll(5); }} << Key::AudioChannel << every
            << "audioChannel" << QByteArray("[5,5,5,5,5,5,5,5,5]");
        // Only position 4 changes, so the stored array keeps the fresh record's 80 at the other
        // eight positions.
        QTest::newRow("one tile's quality chosen")
            << Change {[](SettingsStore& s) { s.setQuality(4, 10000); }} << Key::Quality << 4 << "quality"
            << QByteArray("[80,80,80,80,10000,80,80,80,80]");
        QTest::newRow("one tile given a room")
            << Change {[](SettingsStore& s) { s.setRoom(2, service::RoomId::fromText("1001")); }} << Key::Player << 2
            << "player" << QByteArray(R"(["0","0","1001","0","0","0","0","0","0"])");
        // The expected JSON sits under `danmuFilter/7`, which holds the words, patterns and cap,
        // so the changed opacity is not part of what this row compares.
        QTest::newRow("one tile's overlay changed") << Change {[](SettingsStore& s) {
            danmaku::TextSetting overlay = s.record().danmu[7];
            overlay.opacity = 70;
            overlay.blockedWords = QStringLiteral("spoiler");
            s.setOverlay(7, overlay);
        }} << Key::Overlay << 7 << "danmuFilter/7" << QByteArray(R"({"words":"spoiler","patterns":"","cap":0})");
        QTest::newRow("the layout chosen") << Change {[](SettingsStore& s) {
            s.setLayout({{0, 0, 2, 2}});
        }} << Key::Layout << every << "layout"
                                           << QByteArray("[[0,0,2,2]]");
        QTest::newRow("a reminder set") << Change {[](SettingsStore& s) { s.setLiveReminders({"22384516"}); }}
                                        << Key::LiveReminders << every << "liveReminders"
                                        << QByteArray(R"(["22384516"])");
        QTest::newRow("a room unpinned") << Change {[](SettingsStore& s) {
            cards::RoomMap rooms = s.record().roomid;
            rooms.setPinned(QStringLiteral("21396545"), false);
            s.setRooms(rooms);
        }} << Key::Rooms << every << "roomid/21396545"
                                         << QByteArray("false");
        QTest::newRow("the translation window moved") << Change {[](SettingsStore& s) {
            app::TranslationFeedSetting feed = s.record().translationFeed;
            feed.geometry = QRect(1, 2, 300, 400);
            s.setTranslationFeed(feed);
        }} << Key::TranslationFeed << every << "translationFeed/geometry"
                                                      << QByteArray("[1,2,300,400]");
    }

    void aChangeIsToldAndSaved()
    {
        QFETCH(Change, change);
        QFETCH(Key, key);
        QFETCH(int, position);
        QFETCH(QString, name);
        QFETCH(QByteArray, stored);
        QTemporaryDir utils;
        SettingsStore store(SettingsRecord::fresh(), utils.path());
        QSignalSpy changed(&store, &SettingsStore::changed);

        change.apply(store);

        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<Key>(), key);
        QCOMPARE(changed[0][1].toInt(), position);
        // Without a close: the change is on disk as soon as the save it asked for ends.
        const Json::json_pointer pointer("/" + name.toStdString());
        const auto saved = [&] {
            const Json file = savedIn(SettingsFile(utils.path()).mainPath());
            // `operator[]` on a const Json with a missing pointer throws, so a missing entry gives
            // an empty array instead and the poll tries again.
            return file.is_object() && file.contains(pointer) ? QByteArray::fromStdString(file[pointer].dump())
                                                              : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(saved(), stored, 20000);
    }

    // Every empty tile stops again at each start, and the control bar is shown as the file
    // says: none of that may write a record over settings files that could not be read.
    void theValueAlreadyHeldChangesNothing()
    {
        QTemporaryDir utils;
        SettingsStore store(SettingsRecord::fresh(), utils.path());
        QSignalSpy changed(&store, &SettingsStore::changed);

        // Each call repeats a value the fresh record already holds.
        store.clearRoom(3);
        store.setControl(true);
        store.setMutedForAll(1);
        store.setQuality(0, 80);
        store.setHardwareDecode(true);

        QCOMPARE(changed.count(), 0);
        // A save starts as it is asked for: none was.
        QVERIFY(!store.saver()->isRunning());
        QVERIFY(!QFile::exists(SettingsFile(utils.path()).mainPath()));
    }

    // Five changes in a row: the first starts a save, the four others come while it is
    // written and make one save more, of the last state.
    void aBurstOfChangesCostsOneSaveMore()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        SettingsStore store(SettingsRecord::fresh(), utils.path());
        // The first call starts a save of 41; the calls for 42 to 45 arrive while that save is
        // written.
        for (int volume = 41; volume <= 45; ++volume)
            store.setGlobalVolume(volume);

        // Backup 2 reaching 45 marks the second save. Backup 1 keeps the first save's 41, and 42
        // to 44 get no save of their own.
        QTRY_COMPARE_WITH_TIMEOUT(volumeIn(files.backupPath(2)), 45, 20000);
        QVERIFY(store.saver()->wait(20000));
        QCOMPARE(volumeIn(files.mainPath()), 45);
        QCOMPARE(volumeIn(files.backupPath(1)), 41);
        // No third save is owed: the end of the second, handled here, starts nothing.
        QCoreApplication::processEvents();
        QVERIFY(!store.saver()->isRunning());
        QVERIFY(!QFile::exists(files.backupPath(3)));
    }

    void aChangeDuringASaveIsSavedAfterIt()
    {
        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        HeldDumpConfig* saver = nullptr;
        // The factory builds a `HeldDumpConfig`, whose `entered` and `release` semaphores let the
        // test pause the save. `saver` always points at the last saver the factory made.
        SettingsStore store(SettingsRecord::fresh(), [&](const SettingsRecord& record, QObject* parent) {
            saver = new HeldDumpConfig(record, utils.path(), parent);
            return saver;
        });

        store.setGlobalVolume(41);
        // At this point the save of 41 has begun, so 42 arrives during it.
        QVERIFY(saver->entered.tryAcquire(1, 20000)); // the save of 41 is being written
        store.setGlobalVolume(42);
        // Hands the held save two permits so that it can finish.
        saver->release.release(2);
        QVERIFY(saver->wait(20000));
        // The finished save holds 41, so the change made during it was left for a later save.
        QCOMPARE(volumeIn(files.mainPath()), 41);

        // The change made meanwhile is saved right after, with no further request.
        QVERIFY(saver->entered.tryAcquire(1, 20000));
        saver->release.release(2);
        // Backup 2 holding 42 marks the end of the second save.
        QTRY_COMPARE_WITH_TIMEOUT(volumeIn(files.backupPath(2)), 42, 20000);
        QCOMPARE(volumeIn(files.mainPath()), 42);
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "test_settings_store.moc"
