// A user working the tiles with mouse and keyboard: dragging one tile onto another swaps
// them, the tile menu changes the quality and exports the cache, and a double-click pops a
// room out into its floating window.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace TileView;

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "星野ミナ", "title": "早安聊天", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}},
  {"roomId": 1000004, "uid": 70004, "uname": "翠川Aoi", "title": "手工绘画", "liveStatus": 0}
]})";

const QString kLiveRoom = QStringLiteral("1000001");
const QString kOfflineRoom = QStringLiteral("1000004");

// The stored settings, once the program has written them; null while there are none.
nlohmann::ordered_json savedSettings(const ProgramRun& run)
{
    QFile file(run.folder() + QStringLiteral("/utils/config.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray text = file.readAll();
    auto record = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    return record.is_object() ? record : nullptr;
}

QStringList savedPlayers(const ProgramRun& run)
{
    QStringList players;
    const auto record = savedSettings(run);
    if (record.is_object() && record.contains("player"))
        for (size_t k = 0; k < record["player"].size(); ++k)
            players << RoomSettings::roomAt(record["player"], k);
    return players;
}

int savedQuality(const ProgramRun& run, int position)
{
    const auto record = savedSettings(run);
    if (!record.is_object() || !record.contains("quality") || !record["quality"].is_array())
        return -1;
    const auto& quality = record["quality"];
    return size_t(position) < quality.size() && quality[size_t(position)].is_number_integer()
        ? quality[size_t(position)].get<int>()
        : -1;
}

// Waits until the area has shown no picture for a while.
bool staysDark(X11Screen& screen, const QRect& area, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    int darkLooks = 0;
    while (!deadline.hasExpired() && darkLooks < 5) {
        darkLooks = PictureCheck::showsPattern(screen.grab(area)) ? 0 : darkLooks + 1;
        QTest::qWait(200);
    }
    return darkLooks >= 5;
}

// What ffprobe reads in a file: its container format and the kinds of its streams.
QStringList probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=format_name:stream=codec_type"), QStringLiteral("-of"), QStringLiteral("json"),
            path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return {QStringLiteral("ffprobe failed: ") + QString::fromLocal8Bit(ffprobe.readAllStandardError())};
    const QByteArray out = ffprobe.readAllStandardOutput();
    const auto json = nlohmann::json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
    QStringList found;
    if (!json.is_object())
        return found;
    if (json.contains("format") && json["format"].contains("format_name"))
        found << QStringLiteral("format ") + QString::fromStdString(json["format"]["format_name"].get<std::string>());
    if (json.contains("streams"))
        for (const auto& stream : json["streams"])
            if (stream.contains("codec_type"))
                found << QString::fromStdString(stream["codec_type"].get<std::string>());
    return found;
}

// Right-presses the tile's middle and waits until the tile menu is on screen: a new window
// with its corner at the press.
bool openTileMenu(X11Screen& screen, const QRect& tile)
{
    const QList<QRect> before = screen.topLevelAreas();
    const QPoint press = tile.center();
    UserInput::click(press, 3);
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        for (const QRect& area : screen.topLevelAreas())
            if (!before.contains(area) && (area.topLeft() - press).manhattanLength() < 8) {
                QTest::qWait(300);
                return true;
            }
        QTest::qWait(100);
    }
    return false;
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace

class TestTileInteraction : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dragSwapsTwoTiles();
    void tileMenuChangesQualityAndExportsTheCache();
    void doubleClickPopsTheRoomOut();

private:
    // Starts the program with rooms in a 2 × 2 layout, overlays hidden so that nothing covers
    // pictures and labels; returns the main window's area (empty when it did not come up).
    QRect startProgram(ProgramRun& run);
};

void TestTileInteraction::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    QVERIFY2(UserInput::available(), "these tests need xdotool");
    QFile styleSheet(QStringLiteral(VISTOMAR_PROGRAM_DIR "/utils/qdark.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromLocal8Bit(styleSheet.readAll()));
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
}

QRect TestTileInteraction::startProgram(ProgramRun& run)
{
    if (!run.screen().isOpen() || !run.start())
        return {};
    const unsigned long window = run.waitForMainWindow();
    if (!window) {
        qWarning("%s", run.output().constData());
        return {};
    }
    // The tiles stand below the menu bar and the control bar with its card strip.
    return run.waitForGrid();
}

namespace {

RoomSettings quietSettings(const QStringList& players)
{
    RoomSettings settings(players, 2, 80);
    for (int k = 0; k < 4; ++k)
        settings.overlayShown(k, false);
    return settings;
}

} // namespace

void TestTileInteraction::dragSwapsTwoTiles()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, quietSettings({kLiveRoom, kOfflineRoom, "0", "0"}).record());
    const QRect area = startProgram(run);
    QVERIFY(!area.isEmpty());
    const QRect first = RoomSettings::tileArea(area, 2, 0);
    const QRect second = RoomSettings::tileArea(area, 2, 1);
    QVERIFY2(seesMovingPattern(run.screen(), inner(first), 60000), "the live room does not play in tile 1");
    QVERIFY2(seesText(run.screen(), second, topStrip(second), topLabelText("    窗口2  手工绘画")),
        "tile 2 does not show the offline room's title");

    UserInput::drag(first.center(), second.center());

    QTRY_COMPARE_WITH_TIMEOUT(savedPlayers(run).mid(0, 4), (QStringList {kOfflineRoom, kLiveRoom, "0", "0"}), 30000);
    QVERIFY2(seesMovingPattern(run.screen(), inner(second), 30000), "the live room does not play in tile 2");
    QVERIFY2(staysDark(run.screen(), inner(first), 30000), "tile 1 still shows a picture");
    QVERIFY2(seesText(run.screen(), first, topStrip(first), topLabelText("    窗口1  手工绘画")),
        "tile 1 does not show the offline room's title under its own number");
    // The live room's own labels in tile 2 may lie under the picture libVLC draws over the
    // whole surface; that tile shows its new room by the picture and the saved list above.
    QVERIFY2(seesText(run.screen(), first, bottomStrip(first), titleLabelText("（未开播）翠川Aoi")),
        "tile 1 does not show the offline room's streamer");

    QVERIFY(run.closeAndWait());
}

void TestTileInteraction::tileMenuChangesQualityAndExportsTheCache()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, quietSettings({kLiveRoom, "0", "0", "0"}).record());
    const QRect area = startProgram(run);
    QVERIFY(!area.isEmpty());
    const QRect tile = RoomSettings::tileArea(area, 2, 0);
    QVERIFY2(seesMovingPattern(run.screen(), inner(tile), 60000), run.output().right(3000).constData());
    QCOMPARE(playUrlRequests(sim, kLiveRoom, 10000), 0);

    // 选择画质 ► (third entry), then its second entry, 原画 (after 自动).
    QVERIFY2(openTileMenu(run.screen(), tile), "no menu at the right press");
    UserInput::keys({"Down", "Down", "Down", "Right", "Down", "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(playUrlRequests(sim, kLiveRoom, 10000) >= 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(savedQuality(run, 0), 10000, 30000);
    QVERIFY2(seesMovingPattern(run.screen(), inner(tile), 60000), "the room does not play again at 原画");

    // 导出视频缓存 (first entry), into a file typed into the save dialog.
    QTemporaryDir target;
    const QString exported = target.filePath(QStringLiteral("export.flv"));
    QVERIFY2(openTileMenu(run.screen(), tile), "no menu at the right press");
    UserInput::keys({"Down", "Return"});
    unsigned long dialog = 0;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = run.screen().findWindow(QStringLiteral("选择保存路径"))) != 0, 30000);
    UserInput::moveTo(run.screen().geometry(dialog).center());
    QTest::qWait(500);
    UserInput::keys({"ctrl+a"});
    UserInput::type(exported);
    UserInput::keys({"Return"});

    unsigned long report = 0;
    QTRY_VERIFY_WITH_TIMEOUT((report = run.screen().findWindow(QStringLiteral("导出完成"))) != 0, 60000);
    QVERIFY(QFileInfo(exported).size() > 0);
    const QStringList probed = probe(exported);
    QVERIFY2(probed.contains(QStringLiteral("format flv")), qPrintable(probed.join(", ")));
    QVERIFY2(probed.contains(QStringLiteral("video")), qPrintable(probed.join(", ")));

    // The report box is closed as a user would before the window is.
    UserInput::moveTo(run.screen().geometry(report).center());
    QTest::qWait(300);
    UserInput::keys({"Return"});
    QTRY_VERIFY_WITH_TIMEOUT(!run.screen().findWindow(QStringLiteral("导出完成")), 20000);
    QVERIFY(run.closeAndWait());
}

void TestTileInteraction::doubleClickPopsTheRoomOut()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, quietSettings({kLiveRoom, "0", "0", "0"}).record());
    const QRect area = startProgram(run);
    QVERIFY(!area.isEmpty());
    const QRect tile = RoomSettings::tileArea(area, 2, 0);
    QVERIFY2(seesMovingPattern(run.screen(), inner(tile), 60000), "the live room does not play");
    const QString gridCache = run.cacheFolder() + QStringLiteral("/0.flv");
    const QString floatingCache = run.cacheFolder() + QStringLiteral("/9.flv");
    QVERIFY(fileSize(gridCache) > 0);

    UserInput::doubleClick(tile.center());

    unsigned long floating = 0;
    QTRY_VERIFY2_WITH_TIMEOUT((floating = run.screen().findWindow(QStringLiteral("悬浮窗 1"))) != 0,
        run.output().right(3000).constData(), 60000);
    QVERIFY2(seesMovingPattern(run.screen(), inner(run.screen().geometry(floating)), 60000),
        "the floating window does not play the room");

    // The floating window downloads; the grid tile's download has stopped.
    const qint64 floatingBefore = fileSize(floatingCache);
    QVERIFY(floatingBefore > 0);
    QTRY_VERIFY_WITH_TIMEOUT(fileSize(floatingCache) > floatingBefore, 20000);
    const qint64 gridBefore = fileSize(gridCache);
    QTest::qWait(3000);
    QCOMPARE(fileSize(gridCache), gridBefore);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestTileInteraction)
#include "tst_e2e_tile_interaction.moc"
