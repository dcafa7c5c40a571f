// Four rooms play; their simulator comments include live translations. The key T opens the
// window "同传汇总", which lists every translation once, with the number of the tile and
// the streamer's name, in the order they arrived. Driven as a user would: keys, a click,
// and the list's text copied to the clipboard.
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "Aoi", "title": "one", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}},
  {"roomId": 1000002, "uid": 70002, "uname": "白雪", "title": "two", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}},
  {"roomId": 1000003, "uid": 70003, "uname": "Kuro", "title": "three", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}},
  {"roomId": 1000004, "uid": 70004, "uname": "Midori", "title": "four", "liveStatus": 1, "stream": {"speed": 1, "burstMs": 4000}}
]})";

// The list's lines as the clipboard has them, each without its time of arrival (which is
// checked for its form only).
QStringList copiedLines(X11Screen& screen, unsigned long feedWindow)
{
    const QRect area = screen.geometry(feedWindow);
    // The list fills the window below the row of check boxes and buttons.
    if (!UserInput::focus(feedWindow) || !UserInput::click(QPoint(area.center().x(), area.bottom() - area.height() / 4))
        || !UserInput::keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return {QStringLiteral("(input failed)")};
    const QString text = QGuiApplication::clipboard()->text();
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
    QStringList lines;
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\\n\\x{2029}]")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = time.match(line);
        lines << (match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("(no time) ") + line);
    }
    return lines;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void keyTOpensTheMergedTranslations();
};

void TestTranslations::keyTOpensTheMergedTranslations()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({"1000001", "1000002", "1000003", "1000004"}, 2, 80).record());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    for (int room = 1000001; room <= 1000004; ++room)
        QTRY_VERIFY_WITH_TIMEOUT(sim.joinedDanmaku(room), 60000);

    QVERIFY(!run.screen().findWindow(QStringLiteral("同传汇总")));
    QVERIFY(UserInput::key(window, QStringLiteral("t")));
    unsigned long feed = 0;
    QTRY_VERIFY_WITH_TIMEOUT((feed = run.screen().findWindow(QStringLiteral("同传汇总"))) != 0, 10000);

    // Translations of the four rooms, with ordinary comments between them, one after another.
    const QList<QPair<int, QString>> comments
        = {{1000002, QStringLiteral("【二】the first")}, {1000001, QStringLiteral("plain words")},
            {1000001, QStringLiteral("【一】the second")}, {1000004, QStringLiteral("{四} the third")},
            {1000003, QStringLiteral("[三] the fourth")}, {1000003, QStringLiteral("hello")},
            {1000001, QStringLiteral("【一】the fifth")}, {1000004, QStringLiteral("【四】the sixth <b>not bold</b>")}};
    for (const auto& [room, text] : comments) {
        const std::string body = nlohmann::ordered_json {{"roomId", room}, {"texts", {text.toStdString()}}}.dump();
        sim.control(QStringLiteral("comment"), QByteArray::fromStdString(body));
        QTest::qWait(400);
    }

    const QStringList expected = {QStringLiteral("窗口2  白雪  【二】the first"),
        QStringLiteral("窗口1  Aoi  【一】the second"), QStringLiteral("窗口4  Midori  {四} the third"),
        QStringLiteral("窗口3  Kuro  [三] the fourth"), QStringLiteral("窗口1  Aoi  【一】the fifth"),
        QStringLiteral("窗口4  Midori  【四】the sixth <b>not bold</b>")};
    // Looked at once the comments have had time to arrive, so that a line listed twice or
    // late would be seen.
    QTest::qWait(1500);
    QTRY_COMPARE_WITH_TIMEOUT(copiedLines(run.screen(), feed), expected, 20000);

    QVERIFY(run.closeAndWait());
    QVERIFY(!run.screen().findWindow(QStringLiteral("同传汇总")));
}

QTEST_MAIN(TestTranslations)
#include "tst_e2e_translations.moc"
