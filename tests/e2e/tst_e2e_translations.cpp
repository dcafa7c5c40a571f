// Four rooms play; their simulator comments include live translations. The key T opens the
// window "同传汇总", which lists every translation once, with the number of the tile and
// the streamer's name, in the order they arrived. A word blocked in the overlay's settings
// window keeps the comments holding it off the overlay and out of that list. Driven as a user
// would: keys, clicks, typing, and the list's text copied to the clipboard.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "TileView.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest>

using Json = nlohmann::ordered_json;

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

// The blocked words the saved record holds for the first grid position.
QString savedBlockedWords(const Json& settings)
{
    if (!settings.is_object() || !settings.contains("danmuFilter") || !settings["danmuFilter"].is_array()
        || settings["danmuFilter"].empty() || !settings["danmuFilter"][0].is_object())
        return QStringLiteral("(none saved)");
    return QString::fromStdString(settings["danmuFilter"][0].value("words", std::string("(no words)")));
}

void sendComment(LiveSim& sim, int room, const QString& text)
{
    const std::string body = nlohmann::ordered_json {{"roomId", room}, {"texts", {text.toStdString()}}}.dump();
    sim.control(QStringLiteral("comment"), QByteArray::fromStdString(body));
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void keyTOpensTheMergedTranslations();
    void blockedWordStaysOffTheOverlayAndTheList();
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
        sendComment(sim, room, text);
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

void TestTranslations::blockedWordStaysOffTheOverlayAndTheList()
{
    QVERIFY2(UserInput::available(), "these tests need xdotool");
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    ProgramRun run(sim, RoomSettings({"1000001"}, 1, 80).record());
    QVERIFY(run.start());
    const unsigned long window = run.waitForMainWindow();
    QVERIFY2(window, run.output().constData());
    const QRect area = run.waitForGrid();
    QVERIFY2(!area.isEmpty(), "the main window shows no grid");
    const QRect tile = RoomSettings::tileArea(area, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(sim.joinedDanmaku(1000001), 30000);
    QRect overlay;
    QTRY_VERIFY_WITH_TIMEOUT(!(overlay = TileView::overlayOver(run.screen(), tile)).isNull(), 30000);

    // The settings window from the overlay's option button; the word typed into its field.
    QVERIFY(UserInput::click(TileView::optionButton(overlay)));
    unsigned long settings = 0;
    QTRY_VERIFY_WITH_TIMEOUT((settings = run.screen().findWindow(QStringLiteral("弹幕窗设置"))) != 0, 20000);
    QVERIFY(UserInput::focus(settings));
    QVERIFY(UserInput::keys({QStringLiteral("alt+w")}));
    QVERIFY(UserInput::type(QStringLiteral("spam")));
    QTRY_COMPARE_WITH_TIMEOUT(savedBlockedWords(run.savedSettings()), QStringLiteral("spam"), 20000);
    run.screen().requestClose(settings);
    QTRY_VERIFY_WITH_TIMEOUT(!run.screen().findWindow(QStringLiteral("弹幕窗设置")), 20000);
    // Nothing stands over the panes or moves on them while they are looked at.
    run.screen().movePointer(QPoint(run.screen().size().width() - 2, run.screen().size().height() - 2));
    QTest::qWait(1000);

    const QRect danmakuPane = TileView::danmakuPane(overlay);
    const QRect translationPane = TileView::translationPane(overlay);
    const QImage danmakuBefore = run.screen().grab(danmakuPane);
    const QImage translationBefore = run.screen().grab(translationPane);

    // Blocked, in any case, as a comment and as a translation: neither pane changes.
    sendComment(sim, 1000001, QStringLiteral("buy spam now"));
    sendComment(sim, 1000001, QStringLiteral("【SPAM 同传】"));
    QTest::qWait(2500);
    QCOMPARE(PictureCheck::changedShare(run.screen().grab(danmakuPane), danmakuBefore), 0.0);
    QCOMPARE(PictureCheck::changedShare(run.screen().grab(translationPane), translationBefore), 0.0);
    // What is not blocked comes through.
    sendComment(sim, 1000001, QStringLiteral("hello there"));
    sendComment(sim, 1000001, QStringLiteral("【正常的同传】"));
    QTRY_VERIFY_WITH_TIMEOUT(PictureCheck::changedShare(run.screen().grab(danmakuPane), danmakuBefore) > 0.005, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        PictureCheck::changedShare(run.screen().grab(translationPane), translationBefore) > 0.005, 10000);
    // The list, opened now, holds what came meanwhile: the translation that was not blocked.
    QVERIFY(UserInput::key(window, QStringLiteral("t")));
    unsigned long feed = 0;
    QTRY_VERIFY_WITH_TIMEOUT((feed = run.screen().findWindow(QStringLiteral("同传汇总"))) != 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        copiedLines(run.screen(), feed), QStringList {QStringLiteral("窗口1  Aoi  【正常的同传】")}, 20000);

    QVERIFY(run.closeAndWait());
}

QTEST_MAIN(TestTranslations)
#include "tst_e2e_translations.moc"
