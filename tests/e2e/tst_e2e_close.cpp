// Closing the main window as a user would: every download stops, the program ends and the
// settings are written once more.
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "app/SettingsFile.h"
#include "support/LiveSim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "a", "title": "one", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}},
  {"roomId": 1000002, "uid": 70002, "uname": "b", "title": "two", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}},
  {"roomId": 1000003, "uid": 70003, "uname": "c", "title": "three", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}}
]})";

// Sizes of the cache files of the run (absent files leave no entry).
QMap<QString, qint64> cacheSizes(const QString& folder)
{
    QMap<QString, qint64> sizes;
    if (folder.isEmpty())
        return sizes;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.flv")}, QDir::Files);
    for (const QFileInfo& file : files)
        sizes.insert(file.fileName(), file.size());
    return sizes;
}

} // namespace

class TestClose : public QObject
{
    Q_OBJECT

private slots:
    void closingStopsDownloadsAndSaves();
};

void TestClose::closingStopsDownloadsAndSaves()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    const QStringList players {"1000001", "1000002", "0", "1000003"};
    ProgramRun run(sim, RoomSettings(players, 2, 80).record());
    QVERIFY(run.start());
    QVERIFY2(run.waitForMainWindow(), run.output().constData());

    // Downloads running: three cache files, growing.
    QString cache;
    QTRY_VERIFY_WITH_TIMEOUT(!(cache = run.cacheFolder()).isEmpty() && cacheSizes(cache).size() == 3, 30000);
    const QMap<QString, qint64> before = cacheSizes(cache);
    QTRY_VERIFY_WITH_TIMEOUT(cacheSizes(cache) != before, 10000);

    // The file read at start is gone: whatever is there after the close was written by it.
    const QString config = run.folder() + QStringLiteral("/utils/config.json");
    QVERIFY(QFile::remove(config));

    QVERIFY2(run.closeAndWait(20000), "the program did not end after its window was closed");
    QCOMPARE(run.exitCode(), 0);

    // No cache file grows once the program is gone (they may also have been deleted).
    const QMap<QString, qint64> atExit = cacheSizes(cache);
    QTest::qWait(1500);
    const QMap<QString, qint64> later = cacheSizes(cache);
    for (auto it = later.cbegin(); it != later.cend(); ++it)
        QCOMPARE(it.value(), atExit.value(it.key()));

    // The settings, saved in their one-line form, with the rooms of every tile.
    QFile saved(config);
    QVERIFY2(saved.open(QIODevice::ReadOnly), "the settings were not saved on close");
    const QByteArray text = saved.readAll();
    const auto record = nlohmann::ordered_json::parse(text.constData(), nullptr, false);
    QVERIFY(record.is_object());
    QCOMPARE(text, app::SettingsFile::text(record));
    QCOMPARE(text.count('\n'), text.endsWith('\n') ? 1 : 0);
    QVERIFY(record.contains("player"));
    for (int k = 0; k < players.size(); ++k)
        QCOMPARE(RoomSettings::roomAt(record["player"], size_t(k)), players[k]);
    for (const QString& room : players)
        if (room != QLatin1String("0"))
            QVERIFY2(record["roomid"].contains(room.toStdString()), qPrintable(room));
}

QTEST_MAIN(TestClose)
#include "tst_e2e_close.moc"
