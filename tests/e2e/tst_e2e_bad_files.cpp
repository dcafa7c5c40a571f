// The real program started on damaged files: a settings file and backups cut short, flipped,
// of the wrong shape or nested without end, an endpoints file with values of the wrong type
// and a streamer list that is not clean text. It starts, shows its window, takes the first
// usable settings (or the fresh record), and what it leaves on disk after the close is whole.
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "app/SettingsFile.h"
#include "support/LiveSim.h"

#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "a", "title": "one", "liveStatus": 0},
  {"roomId": 1000002, "uid": 70002, "uname": "b", "title": "two", "liveStatus": 0}
]})";

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The endpoints the simulator wrote, with the protocol of the wrong type and keys of a later
// version holding a huge number and deep nesting. The addresses stay on loopback.
QByteArray damagedEndpoints(const QByteArray& good)
{
    // The deep key comes first: the keys read after it make the reader's map grow.
    Json value = Json {{"later", "@@"}};
    value.update(Json::parse(good.toStdString()));
    value["protocol"] = 5;
    const QByteArray deep = QByteArray(50000, '[') + QByteArray(50000, ']');
    return QByteArray::fromStdString(value.dump())
        .replace("\"protocol\":5", "\"protocol\":18446744073709551616")
        .replace("\"@@\"", deep);
}

} // namespace

class TestBadFiles : public QObject
{
    Q_OBJECT

private:
    // Starts the program on files put in place by prepare, waits for its window, lets it run
    // a little, closes it; returns the settings file it left.
    template <typename Prepare> QByteArray runOn(LiveSim& sim, Prepare prepare, QStringList* untouched = nullptr)
    {
        ProgramRun run(sim, Json());
        const QString utils = run.folder() + QStringLiteral("/utils");
        prepare(utils);
        QMap<QString, QByteArray> before;
        if (untouched)
            for (const QString& name : *untouched)
                before.insert(name, readAll(utils + QLatin1Char('/') + name));
        if (!run.start())
            return QByteArray("not started");
        if (!run.waitForMainWindow(60000))
            return QByteArray("no window: ") + run.output().right(2000);
        QTest::qWait(3000);
        if (!run.running())
            return QByteArray("ended: ") + run.output().right(2000);
        // Reading damaged files writes nothing back by itself.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (readAll(utils + QLatin1Char('/') + it.key()) != it.value())
                return QByteArray("rewritten while running: ") + it.key().toUtf8();
        if (!run.closeAndWait(30000) || run.exitCode() != 0)
            return QByteArray("no clean end: ") + run.output().right(2000);

        // Every settings file the run wrote is a whole record the next start takes.
        const app::SettingsFile files(utils);
        for (const QString& path : {files.mainPath(), files.backupPath(1), files.backupPath(2), files.backupPath(3)}) {
            const QByteArray text = readAll(path);
            if (!QFile::exists(path) || before.value(QFileInfo(path).fileName()) == text)
                continue; // not written by this run
            if (!app::SettingsFile::parse(text))
                return QByteArray("left unusable: ") + path.toUtf8();
        }
        return readAll(files.mainPath());
    }

private slots:
    void initTestCase() { QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display"); }

    // The settings file cut short and backup 1 nested without end: backup 2 is taken, and
    // what the program saves is that record. The damaged endpoints and streamer list are
    // read for what they hold.
    void fallsBackToTheUsableBackup()
    {
        LiveSim sim(kScenario);
        QVERIFY2(sim.started(), qPrintable(sim.startError()));
        const QByteArray good = app::SettingsFile::text(RoomSettings({"0", "1000002"}, 2, 80).record());
        QByteArray vtb;
        const QByteArray saved = runOn(sim, [&](const QString& utils) {
            const app::SettingsFile files(utils);
            put(files.mainPath(), good.left(good.size() - 7));
            put(files.backupPath(1), QByteArray(100000, '['));
            put(files.backupPath(2), good);
            put(utils + QStringLiteral("/endpoints.json"),
                damagedEndpoints(readAll(utils + QStringLiteral("/endpoints.json"))));
            vtb = QByteArray("甲,1000001,个人势\n\xff\xfe,\0,\n短,1\n", 33) + QByteArray(3, '\xe7');
            put(utils + QStringLiteral("/vtb.csv"), vtb);
        });
        const auto record = app::SettingsFile::parse(saved);
        QVERIFY2(record, saved.left(2000).constData());
        QCOMPARE(record->player[1].text(), QStringLiteral("1000002"));
        QCOMPARE(record->layout.size(), size_t(4));
    }

    // Nothing usable: every file damaged another way. The fresh record is used, nothing is
    // written while the program runs, and the close writes the fresh record whole.
    void nothingUsableGivesTheFreshRecord()
    {
        LiveSim sim(kScenario);
        QVERIFY2(sim.started(), qPrintable(sim.startError()));
        Json wrongType = RoomSettings({"1000001"}, 1, 80).record();
        wrongType["volume"][3] = "50";
        Json deep = RoomSettings({"1000001"}, 1, 80).record();
        deep["later"] = "@@";
        QByteArray flipped = app::SettingsFile::text(RoomSettings({"1000001"}, 1, 80).record());
        flipped[flipped.indexOf(": [")] = '\x3b'; // a colon become a semicolon
        QStringList untouched {"config.json", "config_备份1.json", "config_备份2.json", "config_备份3.json"};
        const QByteArray saved = runOn(
            sim,
            [&](const QString& utils) {
                const app::SettingsFile files(utils);
                put(files.mainPath(), flipped);
                put(files.backupPath(1), app::SettingsFile::text(wrongType));
                put(files.backupPath(2),
                    app::SettingsFile::text(deep).replace("\"@@\"", QByteArray(80000, '[') + QByteArray(80000, ']')));
                put(files.backupPath(3), QByteArray("{}"));
            },
            &untouched);
        const auto record = app::SettingsFile::parse(saved);
        QVERIFY2(record, saved.left(2000).constData());
        QCOMPARE(record->layout.size(), size_t(4));
        QCOMPARE(record->roomid.size(), app::SettingsRecord::fresh().roomid.size());
        for (const service::RoomId& room : record->player)
            QVERIFY(room.isNone());
    }
};

QTEST_MAIN(TestBadFiles)
#include "tst_e2e_bad_files.moc"
