// Damaged settings files, backups and presets: whatever the damage, the program reads what
// it can use, falls back to the next backup or the fresh record, and what it writes
// afterwards is a whole record that reads back the same.
#include "app/DumpConfig.h"
#include "app/MainWindow.h"
#include "app/SettingsFile.h"
#include "app/TileGrid.h"
#include "support/FileDamage.h"
#include "support/LiveSim.h"
#include "widgets/Prompts.h"

#include <QTemporaryDir>
#include <QtTest>

using app::DumpConfig;
using app::MainWindow;
using app::SettingsFile;
using app::SettingsRecord;
using widgets::Prompts;
using Json = SettingsRecord::Json;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The record a first start writes.
QByteArray defaultRecord()
{
    return SettingsFile::text(SettingsRecord::fresh().toJson());
}

// A record in use for a while: nine rooms on a 3 x 3 grid, each position set its own way,
// pins, a moved translation feed, the old translator key and a key of a later version.
QByteArray nineRoomRecord()
{
    Json record = SettingsRecord::fresh().toJson();
    Json rooms = Json::object();
    Json layout = Json::array();
    for (int k = 0; k < 9; ++k) {
        const std::string room = std::to_string(7100000 + 11 * k);
        rooms[room] = k % 4 == 0;
        layout.push_back(Json::array({k / 3, k % 3, 1, 1}));
        record["player"][k] = room;
        record["quality"][k] = Json::array({10000, 400, 250, 80})[k % 4];
        record["audioChannel"][k] = k % 2 == 0 ? 0 : 5;
        record["muted"][k] = 1 + k % 2;
        record["volume"][k] = 10 * k + 3;
        record["danmu"][k]
            = Json::array({k % 3 != 0, 7 + 10 * k, k, 9 - k, k % 3, "【 [ { 弹幕 w" + std::to_string(k)});
    }
    record["roomid"] = rooms;
    record["layout"] = layout;
    record["globalVolume"] = 77;
    record["control"] = false;
    record["hardwareDecode"] = false;
    record["translationFeed"]
        = Json::parse(R"({"geometry": [40, 60, 420, 300], "hiddenRooms": ["7100011", "7100044"]})");
    record["translator"] = Json(std::vector<bool> {true, false, true, true, false, true, true, true, false});
    record["futureKey"] = Json::parse(R"({"kept": [1, "二", {"x": null}]})");
    return SettingsFile::text(record);
}

// A record that is usable and says by its global volume which file it came from.
QByteArray markedRecord(int globalVolume)
{
    SettingsRecord record = SettingsRecord::fresh();
    record.globalVolume = globalVolume;
    return SettingsFile::text(record.toJson());
}

QByteArray source(const QString& name)
{
    return name == QLatin1String("default") ? defaultRecord() : nineRoomRecord();
}

QVector<damage::Variant> variants(const QString& kind, const QByteArray& good)
{
    if (kind == QLatin1String("truncated"))
        return damage::truncations(good);
    if (kind == QLatin1String("flipped"))
        return damage::flips(good, 800);
    if (kind == QLatin1String("wrong values"))
        return damage::wrongValues(good);
    return damage::deepNesting(good);
}

// What the rest of the program relies on in a record it was given.
QString shapeFault(const SettingsRecord& record)
{
    if (record.layout.empty() || record.layout.size() > size_t(app::kGridSize))
        return QStringLiteral("layout of %1 entries").arg(record.layout.size());
    for (const app::LayoutEntry& e : record.layout)
        if (e.row < 0 || e.column < 0 || e.rowSpan < 1 || e.columnSpan < 1 || e.row + e.rowSpan > app::kLayoutGridSide
            || e.column + e.columnSpan > app::kLayoutGridSide)
            return QStringLiteral("layout entry outside the grid");
    return QString();
}

// The text of the record the program reads from bytes (a fresh record, once read back,
// has gained the keys every loaded record is brought up to date with).
QByteArray asLoaded(const QByteArray& bytes)
{
    const auto record = SettingsFile::parse(bytes);
    return record ? SettingsFile::text(record->toJson()) : QByteArray();
}

// A file the program wrote: the record's whole text, which the next start takes and which
// then stays the same from save to save.
QString writtenFault(const QByteArray& onDisk, const QByteArray& expected)
{
    if (onDisk != expected)
        return QStringLiteral("the file holds %1 bytes, not the record's %2").arg(onDisk.size()).arg(expected.size());
    const QByteArray again = asLoaded(onDisk);
    if (again.isEmpty())
        return QStringLiteral("the written file is refused on the next start");
    if (asLoaded(again) != again)
        return QStringLiteral("the written file changes from save to save");
    return QString();
}

// The same record, but that a tile whose room the service does not know may have emptied
// its position meanwhile (the number 0), as it does whenever the answer comes.
bool sameButCleared(Json now, Json expected)
{
    const auto nowPlayer = now.find("player");
    const auto expectedPlayer = expected.find("player");
    if (nowPlayer != now.end() && expectedPlayer != expected.end() && nowPlayer->is_array()
        && expectedPlayer->is_array() && nowPlayer->size() == expectedPlayer->size())
        for (size_t k = 0; k < nowPlayer->size(); ++k)
            if ((*nowPlayer)[k] == Json(0))
                (*nowPlayer)[k] = (*expectedPlayer)[k];
    return now == expected;
}

} // namespace

class TestSettingsDamage : public QObject
{
    Q_OBJECT
private slots:
    // Each row: which good record is damaged, how, and which of the four files holds the
    // damage (0 the settings file, 1 to 3 the backups). The files before it hold damage
    // of their own (an empty object, the file cut in half, nothing at all); the file after
    // it holds a usable record.
    void damagedFileFallsBack_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("position");
        for (const char* record : {"default", "nine rooms"})
            for (const char* kind : {"truncated", "flipped", "wrong values", "deep nesting"})
                for (int position = 0; position < 4; ++position)
                    QTest::addRow("%s, %s, in %s", record, kind,
                        position == 0 ? "config.json" : qPrintable(QStringLiteral("backup %1").arg(position)))
                        << QString::fromLatin1(record) << QString::fromLatin1(kind) << position;
    }

    void damagedFileFallsBack()
    {
        QFETCH(QString, record);
        QFETCH(QString, kind);
        QFETCH(int, position);
        const QByteArray good = source(record);
        const QByteArray earlier[] = {QByteArray("{}"), good.left(good.size() / 2), QByteArray()};
        int checked = 0;

        QTemporaryDir utils;
        const SettingsFile files(utils.path());
        const QString paths[] = {files.mainPath(), files.backupPath(1), files.backupPath(2), files.backupPath(3)};
        for (const damage::Variant& variant : variants(kind, good)) {
            for (const QString& path : paths)
                QFile::remove(path);
            for (int k = 0; k < position; ++k)
                if (k != 2) // the third kind of earlier damage is a missing file
                    QVERIFY(put(paths[k], earlier[k % 3]));
            QVERIFY(put(paths[position], variant.bytes));
            if (position < 3)
                QVERIFY(put(paths[position + 1], markedRecord(61 + position)));
            QByteArray before[4];
            for (int k = 0; k < 4; ++k)
                before[k] = readAll(paths[k]);

            const auto accepted = SettingsFile::parse(variant.bytes);
            // No strict prefix of an object's text is JSON: a cut file is never taken.
            if (kind == QLatin1String("truncated"))
                QVERIFY2(!accepted, qPrintable(variant.what));
            const QByteArray fallback = position < 3 ? asLoaded(markedRecord(61 + position))
                                                     : SettingsFile::text(SettingsRecord::fresh().toJson());
            const QByteArray expected = accepted ? SettingsFile::text(accepted->toJson()) : fallback;

            const SettingsRecord loaded = files.load();
            const QByteArray loadedText = SettingsFile::text(loaded.toJson());
            QVERIFY2(loadedText == expected, qPrintable(variant.what));
            const QString fault = shapeFault(loaded);
            QVERIFY2(fault.isEmpty(), qPrintable(variant.what + QStringLiteral(": ") + fault));

            // Loading writes nothing.
            for (int k = 0; k < 4; ++k)
                QVERIFY2(readAll(paths[k]) == before[k], qPrintable(variant.what));
            ++checked;

            // The first save writes the settings file and backup 1 whole and leaves the other
            // backups as they were. A refused file leaves the same fallback record every time,
            // so its save is checked on a sample; every record taken from damage is saved.
            if (!accepted && checked % 97 != 1)
                continue;
            DumpConfig saver(loaded, utils.path());
            saver.saveAndWait();
            for (int k : {0, 1}) {
                const QString written = writtenFault(readAll(paths[k]), loadedText);
                QVERIFY2(written.isEmpty(), qPrintable(variant.what + QStringLiteral(": ") + written));
            }
            for (int k : {2, 3})
                QVERIFY2(readAll(paths[k]) == before[k], qPrintable(variant.what));
            // No half-written file is left beside them.
            for (const QFileInfo& file : QDir(utils.path()).entryInfoList(QDir::Files | QDir::Hidden))
                QVERIFY2(std::find(std::begin(paths), std::end(paths), file.absoluteFilePath()) != std::end(paths),
                    qPrintable(file.fileName()));
        }
        QVERIFY(checked > 3);
    }

    // A damaged preset imported over a program in use: a preset the reader refuses changes
    // nothing and shows nothing; one it takes becomes the record, and the saves that follow
    // write it whole.
    void damagedPresetImport_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"truncated", "flipped", "wrong values", "deep nesting"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void damagedPresetImport()
    {
        QFETCH(QString, kind);
        // The tiles and the card panel ask it, never the internet. It knows the nine rooms.
        Json rooms = Json::array();
        for (int k = 0; k < 9; ++k)
            rooms.push_back({{"roomId", 7100000 + 11 * k}, {"uid", 500 + k}, {"uname", "u" + std::to_string(k)}});
        LiveSim sim(QByteArray::fromStdString(Json {{"rooms", rooms}}.dump()));
        QVERIFY2(sim.started(), qPrintable(sim.startError()));
        sim.useEndpoints();
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("utils"))
            && QDir(folder.path()).mkpath(QStringLiteral("cache/1")));
        const QString utils = folder.filePath(QStringLiteral("utils"));
        const QByteArray good = nineRoomRecord();
        QVERIFY(put(SettingsFile(utils).mainPath(), good));
        Prompts::setRecording(true);
        MainWindow window(folder.filePath(QStringLiteral("cache/1")), utils);

        QVector<damage::Variant> presets = variants(kind, good);
        if (kind == QLatin1String("flipped"))
            presets = damage::flips(good, 200);
        if (kind == QLatin1String("wrong values")) // the value of each key as a whole
            presets.erase(std::remove_if(presets.begin(), presets.end(),
                              [](const damage::Variant& v) {
                                  return v.what.section(QLatin1Char(' '), 0, 0).count(QLatin1Char('/')) > 1;
                              }),
                presets.end());
        const QString file = folder.filePath(QStringLiteral("preset.json"));
        for (const damage::Variant& preset : presets) {
            QVERIFY(put(file, preset.bytes));
            QVERIFY(window.saver()->wait(20000));
            const Json before = window.settings().toJson();
            const QByteArray savedBefore = readAll(SettingsFile(utils).mainPath());
            const auto accepted = SettingsFile::parse(preset.bytes);

            Prompts::setNextFileName(file);
            window.importConfig();
            const QStringList shown = Prompts::takeShownMessages();
            if (!accepted) {
                QVERIFY2(shown.isEmpty(), qPrintable(preset.what));
                QVERIFY2(sameButCleared(window.settings().toJson(), before), qPrintable(preset.what));
                QVERIFY2(!window.saver()->isRunning(), qPrintable(preset.what));
                QVERIFY2(readAll(SettingsFile(utils).mainPath()) == savedBefore, qPrintable(preset.what));
                continue;
            }
            QVERIFY2(shown == QStringList {"导入预设: 导入完成"}, qPrintable(preset.what));
            // Everything but the rooms of the card strip, which the card panel merges.
            Json now = window.settings().toJson();
            Json imported = accepted->toJson();
            now.erase("roomid");
            imported.erase("roomid");
            QVERIFY2(sameButCleared(now, imported),
                qPrintable(
                    preset.what + QStringLiteral(": ") + QString::fromStdString(Json::diff(imported, now).dump())));
            // Full room numbers join the strip as they stand (short ones are looked up first).
            for (const QString& room : accepted->roomid.roomIds())
                if (room.trimmed().size() > 4)
                    QVERIFY2(window.settings().roomid.contains(room.trimmed()),
                        qPrintable(preset.what + QStringLiteral(": ") + room));

            QVERIFY(window.saver()->wait(20000));
            const QByteArray saved = readAll(SettingsFile(utils).mainPath());
            const QString fault = writtenFault(saved, saved);
            QVERIFY2(fault.isEmpty(), qPrintable(preset.what + QStringLiteral(": ") + fault));
        }
        Prompts::setRecording(false);
    }

    // Settings files that cannot be read are not written over at start: the fresh record (or
    // the record of a backup) reaches the files with the first save the user causes.
    void startWritesNothing_data()
    {
        QTest::addColumn<QStringList>("players");
        QTest::newRow("fresh record, every tile empty") << QStringList();
        QTest::newRow("backup with empty positions") << QStringList {"0", "7100011", "0", "0"};
    }

    void startWritesNothing()
    {
        QFETCH(QStringList, players);
        LiveSim sim(R"({"rooms": [{"roomId": 7100011, "uid": 501, "uname": "u"}]})");
        QVERIFY2(sim.started(), qPrintable(sim.startError()));
        sim.useEndpoints();
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("utils"))
            && QDir(folder.path()).mkpath(QStringLiteral("cache/1")));
        const QString utils = folder.filePath(QStringLiteral("utils"));
        const SettingsFile files(utils);
        const QByteArray good = nineRoomRecord();
        QVERIFY(put(files.mainPath(), good.left(good.size() / 3)));
        QVERIFY(put(files.backupPath(1), QByteArray(100000, '[')));
        if (!players.isEmpty()) {
            Json backup = SettingsRecord::fresh().toJson();
            for (int k = 0; k < players.size(); ++k)
                backup["player"][k] = players[k].toStdString();
            QVERIFY(put(files.backupPath(2), SettingsFile::text(backup)));
        }
        QByteArray before[4];
        const QString paths[] = {files.mainPath(), files.backupPath(1), files.backupPath(2), files.backupPath(3)};
        for (int k = 0; k < 4; ++k)
            before[k] = readAll(paths[k]);

        {
            MainWindow window(folder.filePath(QStringLiteral("cache/1")), utils);
            window.show();
            // The staggered start reloads the tiles of the layout one every 10 ms; give it
            // ample time and let any save it asked for end.
            QTest::qWait(1500);
            QVERIFY(window.saver()->wait(20000));
            for (int k = 0; k < 4; ++k)
                QVERIFY2(readAll(paths[k]) == before[k], qPrintable(paths[k]));

            // The first change the user makes saves the record whole.
            window.tiles()->changeLayout(window.settings().layout);
            QVERIFY(window.saver()->wait(20000));
            const QString fault = writtenFault(readAll(paths[0]), SettingsFile::text(window.settings().toJson()));
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            window.hide();
        }
    }

    // Numbers too large for the program's integers are damage, not settings: read as they
    // stand they would wrap into some other value and be written back as that value.
    void hugeNumbersAreNotWrapped_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("number");
        for (const char* path : {"/globalVolume", "/volume/0", "/quality/3", "/muted/8", "/audioChannel/1",
                 "/danmu/2/1", "/danmu/4/2", "/danmu/5/4"})
            for (const char* number : {"4294967346", "-4294967246", "2147483648", "9223372036854775807",
                     "18446744073709551615", "18446744073709551616"})
                QTest::addRow("%s = %s", path, number) << QString::fromLatin1(path) << QByteArray(number);
    }

    void hugeNumbersAreNotWrapped()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, number);
        Json record = Json::parse(nineRoomRecord().toStdString());
        record[Json::json_pointer(path.toStdString())] = "@@";
        const QByteArray text = SettingsFile::text(record).replace("\"@@\"", number);
        QVERIFY(text.contains(number));
        QVERIFY(!SettingsFile::parse(text));
    }

    // Geometry numbers of the translation feed out of range cost only that entry.
    void hugeFeedGeometryGetsTheDefault()
    {
        Json record = Json::parse(nineRoomRecord().toStdString());
        record["translationFeed"]["geometry"][2] = "@@";
        const QByteArray text = SettingsFile::text(record).replace("\"@@\"", "4294967716");
        const auto read = SettingsFile::parse(text);
        QVERIFY(read);
        QCOMPARE(read->translationFeed.geometry, app::TranslationFeedSetting().geometry);
        QCOMPARE(read->globalVolume, 77);
    }
};

QTEST_MAIN(TestSettingsDamage)
#include "test_settings_damage.moc"
