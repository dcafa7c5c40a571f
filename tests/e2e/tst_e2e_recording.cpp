// A recording made as a user makes one: the live room's card menu, "录制(最高画质)", a path
// typed into the save dialog, and "取消录制" once the first stream is over; against the
// simulator asking what the classic service asked and what today's service asks (stream hosts
// that want the live page as Referer). The recording's first part holds exactly the bytes the
// simulator sent for that stream, and the cancel brings no end report. While a room is
// recorded its comments go into an XML file beside the video, from the room's one danmaku
// connection, which the tiles showing the room share with the recording; a program killed
// mid-way leaves a file that reads whole once its closing tag is appended. Driven with xdotool.
#include "CardStrip.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "support/CommentXml.h"
#include "support/LiveSim.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using Json = nlohmann::ordered_json;

namespace {

const QString kRoom = QStringLiteral("3000001");

// The stream ends by itself after its bytes, so "exactly what was sent" is well defined; at
// its pace it lasts a few seconds.
const char* const kScenario = R"({"rooms": [
  {"roomId": 3000001, "uid": 90001, "uname": "录播姬", "title": "深夜电台", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 1000, "endAfterBytes": 400000}}
]})";

const QString kLongRoom = QStringLiteral("3000002");

const char* const kLongScenario = R"({"rooms": [
  {"roomId": 3000002, "uid": 90002, "uname": "长录", "title": "不停", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 1000}}
]})";

// A record with the room's card alone in the strip, pinned, and the room on the first tiles
// of four tiles.
Json oneCardRecord(const QString& room, int tiles)
{
    QStringList players = {"0", "0", "0", "0"};
    for (int i = 0; i < tiles; ++i)
        players[i] = room;
    Json record = RoomSettings(players, 2, 80).record();
    record["roomid"] = Json::object({{room.toStdString(), true}});
    record["control"] = true;
    return record;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordFromTheCardMenu_data();
    void recordFromTheCardMenu();
    void commentsBesideTheRecording_data();
    void commentsBesideTheRecording();
};

void TestRecording::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
}

void TestRecording::recordFromTheCardMenu_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("classic service") << "classic";
    QTest::newRow("today's service") << "current";
}

void TestRecording::recordFromTheCardMenu()
{
    QFETCH(QString, service);
    Json scenario = Json::parse(kScenario);
    scenario["protocol"] = service.toStdString();
    LiveSim sim(scenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    // One pinned card, for the room only: no tile plays it, so every stream of the room the
    // simulator serves is the recording's.
    ProgramRun run(sim, oneCardRecord(kRoom, 0));
    CardStrip strip(1);
    QString why;
    QVERIFY2(strip.startAndWaitFor(run, {"live pinned"}, &why), qPrintable(why));
    X11Screen& screen = run.screen();

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("电台.flv"));
    const QPoint card = strip.cardArea(0).center();
    QVERIFY(strip.chooseFromMenu(card, {"Down", "Down", "Down", "Return"}));
    QVERIFY2(CardStrip::saveAs(screen, path), "no save dialog, or it did not close");

    // The first stream ends by itself; the recording has it all.
    QTRY_VERIFY_WITH_TIMEOUT(!sim.streamsSent(kRoom).empty(), 40000);
    const Json first = sim.streamsSent(kRoom)[0];
    QCOMPARE(QString::fromStdString(first["how"]), QStringLiteral("end"));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), first["bytes"].get<qint64>(), 20000);

    QVERIFY(strip.chooseFromMenu(card, {"Down", "Down", "Down", "Return"}));
    QCOMPARE(digestOf(path), QByteArray::fromStdString(first["sha256"]));
    // A cancel is the user's own: no end report.
    QDeadlineTimer quiet(7000);
    while (!quiet.hasExpired()) {
        QVERIFY2(!screen.findWindow(QStringLiteral("录制中止")), "an end report after the cancel");
        QTest::qWait(300);
    }

    QVERIFY(run.closeAndWait());
}

void TestRecording::commentsBesideTheRecording_data()
{
    QTest::addColumn<int>("tiles");
    QTest::newRow("no tile shows the room") << 0;
    QTest::newRow("a tile shows the room") << 1;
    QTest::newRow("two tiles show the room") << 2;
}

void TestRecording::commentsBesideTheRecording()
{
    QFETCH(int, tiles);
    LiveSim sim(Json::parse(kLongScenario));
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, oneCardRecord(kLongRoom, tiles));
    CardStrip strip(1);
    QString why;
    QVERIFY2(strip.startAndWaitFor(run, {"live pinned"}, &why), qPrintable(why));
    if (tiles > 0) {
        // Every tile showing the room plays it, so each has asked for the room's comments.
        const QRect grid = run.waitForGrid();
        QVERIFY(!grid.isEmpty());
        for (int i = 0; i < tiles; ++i)
            QVERIFY2(
                TileView::seesMovingPattern(run.screen(), TileView::inner(RoomSettings::tileArea(grid, 2, i)), 60000),
                run.output().constData());
        QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kLongRoom), 1, 40000);
    }

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("长录.flv"));
    const QString xml = folder.filePath(QStringLiteral("长录.xml"));
    QVERIFY(strip.chooseFromMenu(strip.cardArea(0).center(), {"Down", "Down", "Down", "Return"}));
    QVERIFY2(CardStrip::saveAs(run.screen(), path), "no save dialog, or it did not close");
    // The comments file comes with the recording's first piece.
    const auto whatHappened = [&] {
        return QStringLiteral("folder: %1; streams sent: %2; program said:\n%3")
            .arg(QDir(folder.path()).entryList(QDir::Files).join(QLatin1Char(' ')))
            .arg(sim.streamsSent(kLongRoom).size())
            .arg(QString::fromUtf8(run.output()));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(xml), qPrintable(whatHappened()), 60000);
    QElapsedTimer sinceStart;
    sinceStart.start();
    // One connection to the room, whoever holds it.
    QTRY_COMPARE_WITH_TIMEOUT(sim.connectionCount(kLongRoom), 1, 40000);

    const QStringList sent = {QStringLiteral("第一条 <b>粗</b>"), QStringLiteral("two & \"three\"")};
    for (const QString& text : sent) {
        const std::string body = Json {{"roomId", kLongRoom.toLongLong()}, {"texts", {text.toStdString()}}}.dump();
        sim.control(QStringLiteral("comment"), QByteArray::fromStdString(body));
    }
    QTRY_VERIFY_WITH_TIMEOUT(contents(xml).contains("two &amp; &quot;three&quot;"), 20000);
    QCOMPARE(sim.connectionCount(kLongRoom), 1);

    // Killed mid-way: nothing closes the file.
    ::kill(pid_t(run.pid()), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 20000);
    const QByteArray left = contents(xml);
    QVERIFY(!left.contains("</i>"));
    QString error;
    const QList<XmlComment> comments = readCommentXml(left + "</i>\n", &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + "\n" + QString::fromUtf8(left)));
    QStringList texts;
    for (const XmlComment& c : comments) {
        texts << c.text;
        QVERIFY2(c.seconds() >= 0 && c.seconds() * 1000 <= sinceStart.elapsed() + 2000,
            qPrintable(QString::number(c.seconds())));
    }
    QCOMPARE(texts, sent);
}

QTEST_MAIN(TestRecording)
#include "tst_e2e_recording.moc"
