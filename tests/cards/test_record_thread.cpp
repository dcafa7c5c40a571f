#include "CardMenu.h"
#include "cards/CoverLabel.h"
#include "cards/OutlinedLabel.h"
#include "cards/RecordThread.h"
#include "cards/RecordingComments.h"
#include "danmaku/CommentXmlFile.h"
#include "danmaku/RoomFeeds.h"
#include "service/Agents.h"
#include "service/HttpRequest.h"
#include "service/LiveApi.h"
#include "service/ServiceSession.h"
#include "support/CommentXml.h"
#include "support/LiveSim.h"
#include "support/PlayInfoAnswer.h"
#include "support/SmallDisk.h"
#include "widgets/Prompts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace cards;

// The recorder and the card's recording entries: the watchdog's minute text with the part,
// files holding exactly the bytes the simulator sent in either form, new parts after the stream
// ends, stalls or breaks, growing pauses and a give-up when no stream can be had, a file that
// cannot be created or written ending the recording, the end report only for a recording that
// stopped for good, cancels that reach a recorder still connecting, and starts made while the
// previous recording is still ending.
class TestRecordThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void partPaths_data();
    void partPaths();
    void watchdog_data();
    void watchdog();
    void timeText_data();
    void timeText();
    void fileHoldsTheStreamBytesAndGoesOnInANewPart();
    void laterPartsNeverOverwrite();
    void stallEndsThePartWithEverythingWritten();
    void cancelWhileConnectingWritesNothing_data();
    void cancelWhileConnectingWritesNothing();
    void startWhileEndingBeginsAfterwards();
    void stopThenStartThenStopBeginsNothing();
    void recordNowFromTheMenu();
    void waitingRecordingStartsAndStopsWithThePolls();
    void cancelWaitingRecording();
    void recordingGoesOnAfterTheFault_data();
    void recordingGoesOnAfterTheFault();
    void recordsWhatTheServiceSentInEitherForm_data();
    void recordsWhatTheServiceSentInEitherForm();
    void fileThatCannotBeHadEndsTheRecording_data();
    void fileThatCannotBeHadEndsTheRecording();
    void failingAddressIsAskedAgainWithGrowingPauses();
    void recorderGivesUpOnAnAddressThatKeepsFailing();
    void stallBridgedIntoANewPartIsShownNotReported();
    void commentsAreWrittenBesideEachPart();
    void commentsOfATileAreTakenWithoutASecondConnection();
    void recorderGivesUpOnStreamsThatEndAtOnce_data();
    void recorderGivesUpOnStreamsThatEndAtOnce();
    void streamsThatEndAtOnceAreAskedForAgainWithGrowingPauses();
    void partsAreNamedFromTheWholeNameAndTakeNoFileThatIsThere_data();
    void partsAreNamedFromTheWholeNameAndTakeNoFileThatIsThere();
    void diskThatFillsAndFreesLosesNothing();

private:
    static QByteArray readAll(const QString& path);
    QByteArray streamBytes(const QString& room);
    void setStream(int room, const QByteArray& stream);
    std::unique_ptr<LiveSim> sim;
    std::unique_ptr<QTemporaryDir> dir;
};

namespace {

constexpr int kWaitMs = 30000;
constexpr int kStreamBytes = 150000;

LiverRecord full(const QString& roomId, int liveStatus)
{
    LiverRecord record;
    record.listed = true;
    record.uid = QStringLiteral("1");
    record.roomId = roomId;
    record.uname = QStringLiteral("录播");
    record.face = QStringLiteral("http://127.0.0.1:1/f");
    record.keyframe = QStringLiteral("http://127.0.0.1:1/k");
    record.liveStatus = liveStatus;
    return record;
}

QStringList textsOf(const QList<XmlComment>& comments)
{
    QStringList texts;
    for (const XmlComment& c : comments)
        texts << c.text;
    return texts;
}

// One message each, so that they come in this order.
void sendComments(LiveSim& sim, const QString& room, const QStringList& texts)
{
    for (const QString& text : texts) {
        const nlohmann::ordered_json body {{"roomId", room.toLongLong()}, {"texts", {text.toStdString()}}};
        sim.control("comment", QByteArray::fromStdString(body.dump()));
    }
}

} // namespace

void TestRecordThread::initTestCase()
{
    sim = std::make_unique<LiveSim>(R"({"rooms": [
        {"roomId": 6001, "uid": 61, "uname": "A", "title": "T", "liveStatus": 1},
        {"roomId": 6002, "uid": 62, "uname": "B", "title": "T", "liveStatus": 1}]})");
    QVERIFY2(sim->started(), qPrintable(sim->startError()));
    sim->useEndpoints();
    widgets::Prompts::setRecording(true);
}

void TestRecordThread::init()
{
    sim->useEndpoints();
    sim->control("set", R"({"protocol": "classic"})");
    service::ServiceSession::instance().reset();
    sim->control("faults/clear", "{}");
    sim->clearLog();
    setStream(6001, QByteArray("{\"speed\": 0, \"endAfterBytes\": ") + QByteArray::number(kStreamBytes) + "}");
    setStream(6002, R"({"speed": 1, "burstMs": 1000})");
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    widgets::Prompts::takeShownMessages();
}

void TestRecordThread::cleanup()
{
    widgets::Prompts::setNextFileName(QString());
    widgets::Prompts::openFileName(nullptr, {}, {}, {}); // use up an answer a failed test left
}

void TestRecordThread::setStream(int room, const QByteArray& stream)
{
    sim->control(
        "room", "{\"roomId\": " + QByteArray::number(room) + ", \"liveStatus\": 1, \"stream\": " + stream + "}");
}

QByteArray TestRecordThread::readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray TestRecordThread::streamBytes(const QString& room)
{
    const service::HttpResult answer
        = service::httpGet(QUrl(sim->httpBase().toString() + "/stream/" + room + "/10000.flv"));
    return answer.ok ? answer.body : QByteArray();
}

void TestRecordThread::partPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first") << "/r/a.flv" << 1 << "flv"
                           << "/r/a.flv";
    QTest::newRow("second") << "/r/a.flv" << 2 << "flv"
                            << "/r/a_2.flv";
    QTest::newRow("upper case") << "/r/a.FLV" << 3 << "flv"
                                << "/r/a_3.flv";
    QTest::newRow("no suffix") << "/r/a" << 2 << "flv"
                               << "/r/a_2.flv";
    QTest::newRow("ts first replaces flv") << "/r/a.flv" << 1 << "ts"
                                           << "/r/a.ts";
    QTest::newRow("ts second") << "/r/a.flv" << 2 << "ts"
                               << "/r/a_2.ts";
    QTest::newRow("mp4 first") << "/r/a.flv" << 1 << "mp4"
                               << "/r/a.mp4";
    QTest::newRow("mp4 second of an mp4 name") << "/r/a.mp4" << 2 << "mp4"
                                               << "/r/a_2.mp4";
}

void TestRecordThread::partPaths()
{
    QFETCH(QString, path);
    QFETCH(int, part);
    QFETCH(QString, container);
    QFETCH(QString, expected);
    QCOMPARE(RecordThread::partPath(path, part, container), expected);
}

void TestRecordThread::watchdog_data()
{
    QTest::addColumn<QString>("ticks"); // d: a tick that saw data, -: one that did not
    QTest::addColumn<QStringList>("texts"); // the minute texts, in order
    QTest::newRow("first tick with data") << "d" << QStringList {"0min"};
    QTest::newRow("twenty one ticks") << QString(21, 'd') << QStringList {"0min", "1min"};
    QTest::newRow("forty one ticks") << QString(41, 'd') << QStringList {"0min", "1min", "2min"};
    QTest::newRow("no data at all") << "---" << QStringList {};
    QTest::newRow("stalls, counting goes on") << "d--" + QString(20, 'd') + "--" << QStringList {"0min", "1min"};
}

// The watchdog counts the recorded time; ticks without data say nothing: a stall is the
// recorder's to bridge, and only a recording that stopped for good is reported.
void TestRecordThread::watchdog()
{
    QFETCH(QString, ticks);
    QFETCH(QStringList, texts);
    RecordThread recorder(QStringLiteral("6001"));
    QStringList seen;
    connect(&recorder, &RecordThread::downloadTimer, this, [&](const QString& text) { seen << text; });
    QSignalSpy ends(&recorder, &RecordThread::downloadError);
    QCOMPARE(recorder.checkTimer->interval(), 3000);
    for (QChar tick : ticks) {
        recorder.downloadToken = tick == 'd';
        recorder.checkDownloads();
    }
    QCOMPARE(seen, texts);
    QCOMPARE(ends.count(), 0);
}

void TestRecordThread::timeText_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("text");
    QTest::newRow("first part") << 0 << 1 << "0min";
    QTest::newRow("first part, later") << 3 << 1 << "3min";
    QTest::newRow("second part") << 3 << 2 << "3min 第2段";
    QTest::newRow("tenth part") << 125 << 10 << "125min 第10段";
}

void TestRecordThread::timeText()
{
    QFETCH(int, minutes);
    QFETCH(int, part);
    QFETCH(QString, text);
    QCOMPARE(RecordThread::timeText(minutes, part), text);
}

void TestRecordThread::fileHoldsTheStreamBytesAndGoesOnInANewPart()
{
    const QByteArray expected = streamBytes("6001");
    QCOMPARE(expected.size(), kStreamBytes);
    QVERIFY(expected.startsWith("FLV"));

    const QString path = dir->filePath("rec.flv");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(path);
    recorder.startRecording();
    // The stream ends after its bytes; the recording goes on into rec_2.flv, rec_3.flv ...
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("rec_3.flv")), kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QCOMPARE(readAll(path), expected);
    QCOMPARE(readAll(dir->filePath("rec_2.flv")), expected);
    // Each part asked for a fresh address at the best quality.
    const auto plays = sim->requests("/room/v1/Room/playUrl");
    QVERIFY(plays.size() >= 3);
    QCOMPARE(QString::fromStdString(plays[0]["query"]), QStringLiteral("cid=6001&platform=web&qn=10000"));
    // The recorder's stream requests (the first one is this test's own) carry the stream agent.
    const auto streams = sim->requests("/stream/6001/10000.flv");
    QVERIFY(streams.size() >= 2);
    QCOMPARE(QByteArray::fromStdString(streams[1]["headers"].value("user-agent", "")), service::kStreamAgent);
}

void TestRecordThread::laterPartsNeverOverwrite()
{
    const QString path = dir->filePath("keep.flv");
    QFile old(dir->filePath("keep_2.flv"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an earlier recording");
    old.close();
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("keep_4.flv")), kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QCOMPARE(readAll(dir->filePath("keep_2.flv")), QByteArray("an earlier recording"));
    QCOMPARE(readAll(dir->filePath("keep_3.flv")).size(), kStreamBytes);
}

void TestRecordThread::stallEndsThePartWithEverythingWritten()
{
    setStream(6001, R"({"speed": 0, "stallAfterBytes": 50000})");
    const QString path = dir->filePath("stall.flv");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setStallForTest(1000);
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("stall_2.flv")), kWaitMs);
    QCOMPARE(readAll(path).size(), 50000);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
}

void TestRecordThread::cancelWhileConnectingWritesNothing_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("heldPath");
    QTest::newRow("play address") << QByteArray(R"({"path": "/room/v1/Room/playUrl", "hang": true})")
                                  << "/room/v1/Room/playUrl";
    QTest::newRow("stream") << QByteArray(R"({"path": "/stream/6001/10000.flv", "hang": true})")
                            << "/stream/6001/10000.flv";
}

void TestRecordThread::cancelWhileConnectingWritesNothing()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, heldPath);
    sim->control("fault", fault);
    const QString path = dir->filePath("never.flv");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!sim->requests(heldPath).empty(), kWaitMs);
    QSignalSpy finished(&recorder, &QThread::finished);
    recorder.stopRecording();
    // The flag is looked at every 100 ms; a loaded machine gets some slack.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 2000);
    QVERIFY(!QFile::exists(path));
    QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
}

void TestRecordThread::startWhileEndingBeginsAfterwards()
{
    // The first recording is held in its stream request, so it is still ending when the
    // second start comes.
    sim->control("fault", R"({"path": "/stream/6001/10000.flv", "hang": true, "times": 1})");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(dir->filePath("first.flv"));
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!sim->requests("/stream/6001/10000.flv").empty(), kWaitMs);
    recorder.stopRecording();
    recorder.setSavePath(dir->filePath("second.flv"));
    recorder.startRecording();
    QVERIFY(recorder.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(readAll(dir->filePath("second.flv")).size(), kStreamBytes, kWaitMs);
    QVERIFY(!QFile::exists(dir->filePath("first.flv")));
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
}

void TestRecordThread::stopThenStartThenStopBeginsNothing()
{
    sim->control("fault", R"({"path": "/stream/6001/10000.flv", "hang": true})");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(dir->filePath("a.flv"));
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!sim->requests("/stream/6001/10000.flv").empty(), kWaitMs);
    QSignalSpy started(&recorder, &QThread::started);
    recorder.stopRecording();
    recorder.startRecording();
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(started.count(), 0);
    QTest::qWait(500);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), 1);
}

void TestRecordThread::recordNowFromTheMenu()
{
    CoverLabel card(QStringLiteral("6002"));
    card.updateLabel(full("6002", 1));
    const QString path = dir->filePath("now.flv");
    widgets::Prompts::setNextFileName(path);
    CardMenu::choose(card, QStringLiteral("录制(最高画质)"));
    QCOMPARE(card.savePath, path);
    QCOMPARE(card.recordState(), RecordThread::State::Recording);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 录制中 0min"));
    QCOMPARE(card.stateLabel->brush().color(), QColor("#87CEFA"));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(path).size() > 10000, kWaitMs);
    const auto plays = sim->requests("/room/v1/Room/playUrl");
    QCOMPARE(QString::fromStdString(plays[0]["query"]), QStringLiteral("cid=6002&platform=web&qn=10000"));

    CardMenu::choose(card, QStringLiteral("取消录制"));
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));
    // The recorder stops at its next piece: the file stops growing, and no further stream is
    // asked for; no minute text and no end report follow.
    QTest::qWait(500);
    const int size = readAll(path).size();
    const int streams = int(sim->requests("/stream/6002/10000.flv").size());
    QTest::qWait(3500);
    QCOMPARE(readAll(path).size(), size);
    QCOMPARE(int(sim->requests("/stream/6002/10000.flv").size()), streams);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));
    QVERIFY(readAll(path).startsWith("FLV"));
    QVERIFY(widgets::Prompts::takeShownMessages().isEmpty()); // a cancel brings no end report

    // A cancelled dialog changes nothing.
    widgets::Prompts::setNextFileName(QString());
    CardMenu::choose(card, QStringLiteral("录制(最高画质)"));
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
    QVERIFY(card.savePath.isEmpty());
}

void TestRecordThread::waitingRecordingStartsAndStopsWithThePolls()
{
    CoverLabel card(QStringLiteral("6002"));
    card.updateLabel(full("6002", 0));
    const QString path = dir->filePath("auto.flv");
    widgets::Prompts::setNextFileName(path);
    CardMenu::choose(card, QStringLiteral("开播自动录制"));
    QCOMPARE(card.recordState(), RecordThread::State::Waiting);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 等待开播"));
    QCOMPARE(card.stateLabel->brush().color(), QColor("#FFA500"));
    QVERIFY(sim->requests("/room/v1/Room/playUrl").empty());

    // The room goes live: the panel applies the rules before the card's update.
    card.applyRecordingRules(full("6002", 1));
    card.updateLabel(full("6002", 1));
    QCOMPARE(card.recordState(), RecordThread::State::Recording);
    QCOMPARE(card.stateLabel->brush().color(), QColor("#87CEFA"));
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 等待开播"));
    QTRY_COMPARE_WITH_TIMEOUT(card.stateLabel->text(), QStringLiteral("· 录制中 0min"), kWaitMs);

    // It ends: the recording stops, and its end is reported exactly once, as it stops.
    card.applyRecordingRules(full("6002", 0));
    card.updateLabel(full("6002", 0));
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 未开播"));
    QStringList messages;
    QTRY_VERIFY_WITH_TIMEOUT((messages << widgets::Prompts::takeShownMessages(), !messages.isEmpty()), kWaitMs);
    const int size = readAll(path).size();
    // The seconds after bring nothing more: no second report, no more bytes.
    QTest::qWait(7000);
    messages << widgets::Prompts::takeShownMessages();
    QCOMPARE(messages, QStringList({"录制中止: 6002 录制结束 请检查网络或主播是否掉线"}));
    QCOMPARE(readAll(path).size(), size);
    QVERIFY(readAll(path).startsWith("FLV"));
}

void TestRecordThread::cancelWaitingRecording()
{
    CoverLabel card(QStringLiteral("6002"));
    card.updateLabel(full("6002", 0));
    widgets::Prompts::setNextFileName(dir->filePath("w.flv"));
    CardMenu::choose(card, QStringLiteral("开播自动录制"));
    QCOMPARE(card.recordState(), RecordThread::State::Waiting);
    CardMenu::choose(card, QStringLiteral("取消录制"));
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 未开播"));
    // A later live record starts nothing.
    card.applyRecordingRules(full("6002", 1));
    card.updateLabel(full("6002", 1));
    QCOMPARE(card.recordState(), RecordThread::State::Idle);
    QTest::qWait(1000);
    QVERIFY(sim->requests("/room/v1/Room/playUrl").empty());
    QVERIFY(!QFile::exists(dir->filePath("w.flv")));
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));
}

void TestRecordThread::recordingGoesOnAfterTheFault_data()
{
    // The first stream is cut off after kBefore bytes; then every request on the fault's path
    // fails until the fault is cleared (the play address fault lets the first request through).
    QTest::addColumn<QByteArray>("fault");
    const QByteArray play = R"("path": "/room/v1/Room/playUrl", "room": "6002", "after": 1, )";
    const QByteArray stream = R"("path": "/stream/6002/10000.flv", )";
    QTest::newRow("play-address http-500") << "{" + play + R"("status": 500})";
    QTest::newRow("play-address not-json") << "{" + play + R"("body": "<html>busy</html>"})";
    QTest::newRow("play-address json-without-fields") << "{" + play + R"("json": {"code": 0, "data": {"durl": [{}]}}})";
    QTest::newRow("play-address hang") << "{" + play + R"("hang": true})";
    QTest::newRow("play-address cut") << "{" + play + R"("cut": true})";
    QTest::newRow("play-address huge") << "{" + play + R"("sizeBytes": 20000000})";
    QTest::newRow("stream http-500") << "{" + stream + R"("status": 500})";
    QTest::newRow("stream not-a-stream") << "{" + stream + R"("body": "<html>busy</html>"})";
    QTest::newRow("stream hang") << "{" + stream + R"("hang": true})";
    QTest::newRow("stream cut") << "{" + stream + R"("cut": true})";
    QTest::newRow("stream huge") << "{" + stream + R"("sizeBytes": 20000000})";
}

// A recording meets a fault of the service after its first bytes: it keeps every byte it got
// in its first part, keeps trying at a bounded pace while the fault holds, and goes on into a
// new part with the stream once the service is back. Prints "recovery recording <fault> <ms>":
// the time from the service coming back to a new part holding the stream.
void TestRecordThread::recordingGoesOnAfterTheFault()
{
    QFETCH(QByteArray, fault);
    constexpr int kBefore = 100000;
    const QByteArray before = streamBytes("6001").left(kBefore);
    QCOMPARE(before.size(), kBefore);
    sim->control("fault", R"({"path": "/stream/6002/10000.flv", "cutAfterBytes": 100000, "times": 1})");
    sim->control("fault", fault);
    const QString path = dir->filePath("fault.flv");
    const auto parts = [&] {
        int count = 0;
        while (QFile::exists(RecordThread::partPath(path, count + 1)))
            ++count;
        return count;
    };
    const QString faultPath = QString::fromStdString(nlohmann::ordered_json::parse(fault.toStdString())["path"]);

    RecordThread recorder(QStringLiteral("6002"));
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_COMPARE_WITH_TIMEOUT(readAll(path).size(), kBefore, kWaitMs);
    // The fault is met, and met again: the recorder keeps asking.
    const int first = faultPath.startsWith(QLatin1String("/stream")) ? 2 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(int(sim->requests(faultPath).size()) >= first + 2, kWaitMs);
    QElapsedTimer during;
    during.start();
    const int partsBefore = parts();
    QTest::qWait(2500);
    QVERIFY(recorder.isRunning());
    // A service that answers at once with nothing to record is not asked again at once: at
    // most one part per pause of kQuickPartMs, not a flood of files.
    QVERIFY2(parts() - partsBefore <= int(during.elapsed() / RecordThread::kQuickPartMs) + 1,
        qPrintable(QStringLiteral("%1 parts in %2 ms").arg(parts() - partsBefore).arg(during.elapsed())));

    sim->control("faults/clear", "{}");
    QElapsedTimer clock;
    clock.start();
    const int partsAtClear = parts();
    // Back: a later part holds the stream again.
    const auto streamBack = [&] {
        for (int n = qMax(2, partsAtClear + 1); n <= parts(); ++n) {
            const QByteArray head = readAll(RecordThread::partPath(path, n)).left(3);
            if (head == "FLV")
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(streamBack(), kWaitMs);
    const qint64 back = clock.elapsed();
    qInfo("recovery recording %s %lld", QTest::currentDataTag(), back);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    // Every byte of the first stream is still in the first part.
    QCOMPARE(readAll(path), before);
}

void TestRecordThread::recordsWhatTheServiceSentInEitherForm_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("classic service") << "classic";
    QTest::newRow("today's service") << "current";
}

// The first part holds exactly the bytes of the first stream the service sent, whichever form
// the service wants (today's stream hosts refuse a download without the live page as Referer).
void TestRecordThread::recordsWhatTheServiceSentInEitherForm()
{
    QFETCH(QString, service);
    sim->control("set", "{\"protocol\": \"" + service.toLatin1() + "\"}");
    // Today's form asks getRoomPlayInfo: it offers the room's stream at the quality asked.
    playinfo::Codec flv;
    flv.baseUrl = "/stream/6001/10000.flv?";
    flv.hosts = {{sim->httpBase().toString().toStdString(), "expires=1"}};
    sim->control("fault", playinfo::fault(playinfo::answer({flv})));
    const QString path = dir->filePath("either.flv");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(!sim->streamsSent("6001").empty(), kWaitMs);
    const auto first = sim->streamsSent("6001")[0];
    QCOMPARE(QString::fromStdString(first["how"]), QStringLiteral("end"));
    QCOMPARE(first["bytes"].get<int>(), kStreamBytes);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(path).size(), kStreamBytes, kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QCOMPARE(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex(),
        QByteArray::fromStdString(first["sha256"]));
}

void TestRecordThread::fileThatCannotBeHadEndsTheRecording_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("cannot be created") << "missing/folder/rec.flv";
    if (QFileInfo::exists("/dev/full"))
        QTest::newRow("cannot be written") << "/dev/full";
}

// A file that cannot be created or written ends the recording with the end report, once; the
// service is not asked again and again for a stream that has nowhere to go.
void TestRecordThread::fileThatCannotBeHadEndsTheRecording()
{
    QFETCH(QString, path);
    RecordThread recorder(QStringLiteral("6001"));
    QSignalSpy ends(&recorder, &RecordThread::downloadError);
    QSignalSpy finished(&recorder, &QThread::finished);
    recorder.setSavePath(path.startsWith('/') ? path : dir->filePath(path));
    recorder.startRecording();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kWaitMs);
    QCOMPARE(ends.at(0).at(0).toString(), QStringLiteral("6001"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QTest::qWait(2500);
    QCOMPARE(ends.count(), 1);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), 1);
}

// An address that keeps failing is asked again after 1 s, then after 2 s (then 4, 8, 16 and
// every 30 s). The times are those at which the simulator saw the requests; a loaded machine
// may add to a pause, never take from it.
void TestRecordThread::failingAddressIsAskedAgainWithGrowingPauses()
{
    sim->control("fault", R"({"path": "/room/v1/Room/playUrl", "room": "6001", "status": 500})");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(dir->filePath("pauses.flv"));
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests("/room/v1/Room/playUrl").size() >= 3, kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    const auto plays = sim->requests("/room/v1/Room/playUrl");
    const qint64 first = plays[1]["timeMs"].get<qint64>() - plays[0]["timeMs"].get<qint64>();
    const qint64 second = plays[2]["timeMs"].get<qint64>() - plays[1]["timeMs"].get<qint64>();
    QVERIFY2(first >= 900 && first < 1900, qPrintable(QString::number(first)));
    QVERIFY2(second >= 1800 && second < 3800, qPrintable(QString::number(second)));
    QVERIFY(!QFile::exists(dir->filePath("pauses.flv")));
}

// After kGiveUpAttempts failed attempts in a row the recorder gives up: one end report, no
// more requests.
void TestRecordThread::recorderGivesUpOnAnAddressThatKeepsFailing()
{
    sim->control("fault", R"({"path": "/room/v1/Room/playUrl", "room": "6001", "status": 500})");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setRetryPauseUnitForTest(10);
    QSignalSpy ends(&recorder, &RecordThread::downloadError);
    QSignalSpy finished(&recorder, &QThread::finished);
    recorder.setSavePath(dir->filePath("given-up.flv"));
    recorder.startRecording();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), RecordThread::kGiveUpAttempts);
    QTest::qWait(1000);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), RecordThread::kGiveUpAttempts);
    QCOMPARE(ends.count(), 1);
    QVERIFY(!QFile::exists(dir->filePath("given-up.flv")));
}

// A stream that stalls and is then cut off is bridged into a second part: the card says so on
// its state line, and no end report comes while the recording goes on, nor at its cancel.
void TestRecordThread::stallBridgedIntoANewPartIsShownNotReported()
{
    // Whole pieces: a part piece would only be handed out with the silence bound.
    setStream(6002, R"({"speed": 0, "stallAfterBytes": 102400})");
    CoverLabel card(QStringLiteral("6002"));
    card.updateLabel(full("6002", 1));
    const QString path = dir->filePath("bridged.flv");
    widgets::Prompts::setNextFileName(path);
    CardMenu::choose(card, QStringLiteral("录制(最高画质)"));
    QTRY_COMPARE_WITH_TIMEOUT(readAll(path).size(), 102400, kWaitMs);
    // Two watchdog ticks, the second one without data.
    QTest::qWait(7000);
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 录制中 0min"));
    setStream(6002, R"({"speed": 1, "burstMs": 1000})");
    sim->control("streams/cut", R"({"roomId": 6002})");
    QTRY_COMPARE_WITH_TIMEOUT(card.stateLabel->text(), QStringLiteral("· 录制中 0min 第2段"), kWaitMs);
    QVERIFY(readAll(RecordThread::partPath(path, 2)).startsWith("FLV"));
    QCOMPARE(readAll(path).size(), 102400);
    QCOMPARE(widgets::Prompts::takeShownMessages(), QStringList());

    CardMenu::choose(card, QStringLiteral("取消录制"));
    QCOMPARE(card.stateLabel->text(), QStringLiteral("· 直播中"));
    QTest::qWait(3500);
    QCOMPARE(widgets::Prompts::takeShownMessages(), QStringList());
}

// A recorded room that no tile shows: the recording joins its danmaku itself and writes the
// comments of each part beside it, timed from the part's start, each file closed whole.
void TestRecordThread::commentsAreWrittenBesideEachPart()
{
    const QString path = dir->filePath("rec.flv");
    RecordThread recorder(QStringLiteral("6002"));
    recorder.setSavePath(path);
    QElapsedTimer clock;
    clock.start();
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("rec.xml")), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("6002"), 1, kWaitMs);
    sendComments(*sim, "6002", {"<one>", "two & 2"});
    QTRY_VERIFY_WITH_TIMEOUT(readAll(dir->filePath("rec.xml")).contains("two &amp; 2"), kWaitMs);

    sim->control("streams/cut", R"({"roomId": 6002})");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("rec_2.xml")), kWaitMs);
    QString error;
    const auto first = readCommentXml(readAll(dir->filePath("rec.xml")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error)); // closed with the part
    QCOMPARE(textsOf(first), (QStringList {"<one>", "two & 2"}));
    for (const XmlComment& c : first)
        QVERIFY(c.seconds() >= 0 && c.seconds() * 1000 <= clock.elapsed());

    sendComments(*sim, "6002", {"three"});
    QTRY_VERIFY_WITH_TIMEOUT(readAll(dir->filePath("rec_2.xml")).contains("three"), kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(readAll(dir->filePath("rec_2.xml")).endsWith("</i>\n"), kWaitMs);
    QCOMPARE(textsOf(readCommentXml(readAll(dir->filePath("rec_2.xml")), &error)), QStringList {"three"});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The recording's own connection ends with it.
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("6002"), 0, kWaitMs);
}

// A room a tile shows: the recording shares the tile's connection to the room and joins
// nothing itself; the tile leaving does not end or renew it, and only the room's own comments
// reach the file.
void TestRecordThread::commentsOfATileAreTakenWithoutASecondConnection()
{
    // Listeners as tiles hold them: one on the recorded room, one on another room.
    auto tile = danmaku::RoomFeeds::ofRun().subscribe(QStringLiteral("6002"));
    auto otherTile = danmaku::RoomFeeds::ofRun().subscribe(QStringLiteral("6001"));
    QSignalSpy tileComments(tile.get(), &danmaku::RoomFeed::comment);
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("6002"), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("6001"), 1, kWaitMs);
    const QString path = dir->filePath("tile.flv");
    RecordThread recorder(QStringLiteral("6002"));
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir->filePath("tile.xml")), kWaitMs);
    sendComments(*sim, "6002", {"from the tile"});
    sendComments(*sim, "6001", {"another room's"});
    QTRY_VERIFY_WITH_TIMEOUT(readAll(dir->filePath("tile.xml")).contains("from the tile"), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tileComments.count(), 1, kWaitMs);
    QCOMPARE(sim->connectionCount("6002"), 1);
    QCOMPARE(sim->danmakuJoins(6002), 1);

    tile.reset();
    otherTile.reset();
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("6001"), 0, kWaitMs);
    sendComments(*sim, "6002", {"after the tile"});
    QTRY_VERIFY_WITH_TIMEOUT(readAll(dir->filePath("tile.xml")).contains("after the tile"), kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QString error;
    const QByteArray written = readAll(dir->filePath("tile.xml"));
    QCOMPARE(textsOf(readCommentXml(written, &error)), (QStringList {"from the tile", "after the tile"}));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(sim->danmakuJoins(6002), 1);
    QTRY_COMPARE_WITH_TIMEOUT(sim->connectionCount("6002"), 0, kWaitMs);
}

void TestRecordThread::recorderGivesUpOnStreamsThatEndAtOnce_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("a stream that ends after a few bytes") << QByteArray(R"({"speed": 0, "endAfterBytes": 2000})");
    QTest::newRow("a stream that ends at once after a burst of the whole loop")
        << QByteArray(R"({"speed": 0, "endAfterBytes": 150000})");
}

// A stream that ends as soon as it is had counts as a failed attempt, whatever it wrote: after
// kGiveUpAttempts of them in a row the recording gives up with one end report and asks for no
// more, instead of a new part every few seconds for ever.
void TestRecordThread::recorderGivesUpOnStreamsThatEndAtOnce()
{
    QFETCH(QByteArray, stream);
    setStream(6001, stream);
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setRetryPauseUnitForTest(10);
    QSignalSpy ends(&recorder, &RecordThread::downloadError);
    QSignalSpy finished(&recorder, &QThread::finished);
    const QString path = dir->filePath("quick.flv");
    recorder.setSavePath(path);
    recorder.startRecording();
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), RecordThread::kGiveUpAttempts);
    QTest::qWait(1000);
    QCOMPARE(int(sim->requests("/room/v1/Room/playUrl").size()), RecordThread::kGiveUpAttempts);
    QCOMPARE(ends.count(), 1);
    // One part for each attempt, each holding what its stream sent.
    const QStringList parts = QDir(dir->path()).entryList({"*.flv"}, QDir::Files);
    QCOMPARE(parts.size(), RecordThread::kGiveUpAttempts);
    QVERIFY(readAll(path).startsWith("FLV"));
}

// The pauses after streams that end at once are those after a failing address: 1 s, then 2 s,
// then 4 s. The times are those at which the simulator saw the requests; a loaded machine may
// add to a pause, never take from it.
void TestRecordThread::streamsThatEndAtOnceAreAskedForAgainWithGrowingPauses()
{
    setStream(6001, R"({"speed": 0, "endAfterBytes": 2000})");
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(dir->filePath("pauses.flv"));
    recorder.startRecording();
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests("/room/v1/Room/playUrl").size() >= 4, kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    const auto plays = sim->requests("/room/v1/Room/playUrl");
    const qint64 pauses[] = {1000, 2000, 4000};
    for (int i = 0; i < 3; ++i) {
        const qint64 gap = plays[i + 1]["timeMs"].get<qint64>() - plays[i]["timeMs"].get<qint64>();
        QVERIFY2(gap >= pauses[i] * 9 / 10,
            qPrintable(QStringLiteral("pause %1: %2 ms, at least %3 wanted").arg(i + 1).arg(gap).arg(pauses[i])));
    }
    QCOMPARE(readAll(dir->filePath("pauses.flv")).size(), 2000);
}

void TestRecordThread::partsAreNamedFromTheWholeNameAndTakeNoFileThatIsThere_data()
{
    QTest::addColumn<QString>("chosen"); // in the save dialog
    QTest::addColumn<QStringList>("there"); // files there before the recording
    QTest::addColumn<QStringList>("replaced"); // of those, the ones the dialog asked about
    QTest::addColumn<QStringList>("parts"); // the first two parts' video files
    QTest::addColumn<QStringList>("comments"); // and their comments files
    QTest::newRow("a version number without an extension names every file whole")
        << "v1.5 更新直播" << QStringList {} << QStringList {} << QStringList {"v1.5 更新直播", "v1.5 更新直播_2.flv"}
        << QStringList {"v1.5 更新直播.xml", "v1.5 更新直播_2.xml"};
    QTest::newRow("a number with a dot without an extension names every file whole")
        << "2.5周年纪念" << QStringList {} << QStringList {} << QStringList {"2.5周年纪念", "2.5周年纪念_2.flv"}
        << QStringList {"2.5周年纪念.xml", "2.5周年纪念_2.xml"};
    QTest::newRow("comments of an earlier recording beside the chosen name move part 1 on")
        << "v1.6 杂谈.flv" << QStringList {"v1.6 杂谈.xml"} << QStringList {}
        << QStringList {"v1.6 杂谈_2.flv", "v1.6 杂谈_3.flv"} << QStringList {"v1.6 杂谈_2.xml", "v1.6 杂谈_3.xml"};
    QTest::newRow("parts 2 and 3 of an earlier recording are passed over")
        << "keep.flv" << QStringList {"keep_2.flv", "keep_3.flv"} << QStringList {}
        << QStringList {"keep.flv", "keep_4.flv"} << QStringList {"keep.xml", "keep_4.xml"};
    QTest::newRow("comments of an earlier part 2 are passed over with it")
        << "a.b.flv" << QStringList {"a.b_2.xml"} << QStringList {} << QStringList {"a.b.flv", "a.b_3.flv"}
        << QStringList {"a.b.xml", "a.b_3.xml"};
    QTest::newRow("the chosen file the dialog asked about is replaced")
        << "old.flv" << QStringList {"old.flv"} << QStringList {"old.flv"} << QStringList {"old.flv", "old_2.flv"}
        << QStringList {"old.xml", "old_2.xml"};
}

// Every part and its comments file are named from the whole chosen name, and no file that is
// there is written over but the chosen one: a taken name moves the part on to the next free
// number, part 1 as well as later ones.
void TestRecordThread::partsAreNamedFromTheWholeNameAndTakeNoFileThatIsThere()
{
    QFETCH(QString, chosen);
    QFETCH(QStringList, there);
    QFETCH(QStringList, replaced);
    QFETCH(QStringList, parts);
    QFETCH(QStringList, comments);
    const QByteArray earlier = "an earlier recording";
    for (const QString& name : there) {
        QFile file(dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const QByteArray expected = streamBytes("6001");
    QCOMPARE(expected.size(), kStreamBytes);
    RecordThread recorder(QStringLiteral("6001"));
    recorder.setSavePath(dir->filePath(chosen));
    recorder.startRecording();
    QTRY_COMPARE_WITH_TIMEOUT(readAll(dir->filePath(parts.last())).size(), kStreamBytes, kWaitMs);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    for (const QString& part : parts)
        QCOMPARE(readAll(dir->filePath(part)), expected);
    for (const QString& name : comments) {
        // Ended with its part; the end may still be on its way to the GUI thread.
        const QString file = dir->filePath(name);
        QString error = QStringLiteral("missing");
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(file) && (readCommentXml(readAll(file), &error), error.isEmpty()),
            qPrintable(file + ": " + error), kWaitMs);
    }
    for (const QString& name : there) {
        if (!replaced.contains(name))
            QCOMPARE(readAll(dir->filePath(name)), earlier);
    }
}

// A disk that fills while a part is written and frees again: the part keeps the whole pieces
// it took, a beginning of the stream in order; its comments file reads whole; the recording
// says so and goes on into a new part once there is room, with no end report.
void TestRecordThread::diskThatFillsAndFreesLosesNothing()
{
    SmallDisk disk(512);
    if (!disk.available())
        QSKIP(qPrintable(disk.whyNot()));
    const QByteArray expected = streamBytes("6001");
    QCOMPARE(expected.size(), kStreamBytes);
    disk.fill(64 * 1024); // room for less than half the stream
    const QString path = disk.filePath("full.flv");
    RecordThread recorder(QStringLiteral("6001"));
    QSignalSpy ends(&recorder, &RecordThread::downloadError);
    recorder.setSavePath(path);
    recorder.startRecording();
    // The part ended at the full disk, and the recording asks for the stream again.
    QTRY_VERIFY_WITH_TIMEOUT(sim->requests("/room/v1/Room/playUrl").size() >= 2, kWaitMs);
    const QByteArray first = readAll(path);
    QVERIFY(first.size() > 0 && first.size() < kStreamBytes);
    QCOMPARE(first, expected.left(first.size()));
    QVERIFY(recorder.isRunning());

    disk.free();
    QString whole;
    const auto wholePart = [&] {
        for (int n = 2; n <= 20; ++n) {
            if (readAll(RecordThread::partPath(path, n)) == expected)
                whole = RecordThread::partPath(path, n);
        }
        return !whole.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(wholePart(), kWaitMs);
    QCOMPARE(ends.count(), 0);
    recorder.stopRecording();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.isFinished(), kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(ends.count(), 0);
    QCOMPARE(readAll(path), first);
    // Every comments file reads whole, the one of the part that met the full disk too (if the
    // disk had room for it when the part began).
    QVERIFY(QFile::exists(danmaku::CommentXmlFile::pathBeside(whole)));
    const QStringList comments = QDir(QFileInfo(path).path()).entryList({"*.xml"}, QDir::Files);
    for (const QString& name : comments) {
        QString error;
        QTRY_VERIFY_WITH_TIMEOUT((readCommentXml(readAll(disk.filePath(name)), &error), error.isEmpty()), kWaitMs);
    }
}

QTEST_MAIN(TestRecordThread)
#include "test_record_thread.moc"
