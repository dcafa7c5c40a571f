// Each global command is on disk as soon as it is given: a program killed right after it
// (a crash, a power cut, a session ended from outside) starts again with the change.
#include "MenuBar.h"
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QStyle>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "星野ミナ", "title": "早安聊天", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}}
]})";

using Json = nlohmann::ordered_json;

// A button's icon as the program draws it: the style's icon at the button's icon size, on
// the colour behind the button.
QImage iconOn(QStyle::StandardPixmap which, QRgb ground)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(ground);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, QApplication::style()->standardIcon(which).pixmap(16, 16));
    return image;
}

// The value at pointer in the settings file as it stands, as compact JSON text.
QByteArray savedAt(const ProgramRun& run, const QString& pointer)
{
    const Json saved = run.savedSettings();
    const Json::json_pointer at(pointer.toStdString());
    if (!saved.is_object() || !saved.contains(at))
        return QByteArray();
    return QByteArray::fromStdString(saved[at].dump());
}

QByteArray nine(int value)
{
    QByteArray text = "[";
    for (int k = 0; k < 9; ++k)
        text += (k ? "," : "") + QByteArray::number(value);
    return text + "]";
}

} // namespace

class TestGlobalCommandsSaved : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aKillRightAfterKeepsTheChange_data();
    void aKillRightAfterKeepsTheChange();
};

void TestGlobalCommandsSaved::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    QVERIFY2(UserInput::available(), "these tests need xdotool");
    // Icons are looked for the way the program draws them, under its style sheet.
    QFile styleSheet(QStringLiteral(VISTOMAR_PROGRAM_DIR "/utils/qdark.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromLocal8Bit(styleSheet.readAll()));
}

void TestGlobalCommandsSaved::aKillRightAfterKeepsTheChange_data()
{
    // how: "sound button", "slider", "key" (keys typed to the main window) or "menu" (keys
    // typed in the open "设置" menu). saved: JSON pointer = value, as the file holds it.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("saved");

    QTest::newRow("the sound button of the control bar mutes every tile")
        << "sound button" << QStringList() << QStringList {"/muted=" + nine(2)};
    QTest::newRow("the volume slider of the control bar sets every tile's volume")
        << "slider" << QStringList() << QStringList {"/globalVolume=100", "/volume=" + nine(100)};
    QTest::newRow("H hides the control bar") << "key" << QStringList {"h"} << QStringList {"/control=false"};
    QTest::newRow("the menu hides the control bar")
        << "menu" << QStringList {"Down", "Down", "Down", "Down", "Down", "Return"} << QStringList {"/control=false"};
    QTest::newRow("the menu chooses Dolby sound for every tile")
        << "menu" << QStringList {"Down", "Down", "Down", "Right", "Down", "Return"}
        << QStringList {"/audioChannel=" + nine(5)};
    // The runs start with software decoding (there is no video card here).
    QTest::newRow("the menu chooses hardware decoding")
        << "menu" << QStringList {"Down", "Down", "Down", "Down", "Right", "Return"}
        << QStringList {"/hardwareDecode=true"};
    QTest::newRow("the menu chooses the original quality for every tile")
        << "menu" << QStringList {"Down", "Down", "Right", "Down", "Return"} << QStringList {"/quality=" + nine(10000)};
}

void TestGlobalCommandsSaved::aKillRightAfterKeepsTheChange()
{
    QFETCH(QString, how);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, saved);

    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    Json record = RoomSettings({QStringLiteral("1000001")}, 2, 80).record();
    for (auto& muted : record["muted"])
        muted = 1; // every tile has sound at start
    ProgramRun run(sim, record);
    QVERIFY(run.start());
    QVERIFY2(run.waitForMainWindow(), run.output().constData());
    const QRect grid = run.waitForGrid();
    QVERIFY2(!grid.isEmpty(), "the main window shows no grid");
    X11Screen& screen = run.screen();
    for (const QString& entry : saved) {
        const QString pointer = entry.section(QLatin1Char('='), 0, 0);
        QVERIFY2(savedAt(run, pointer) != entry.section(QLatin1Char('='), 1).toUtf8(),
            qPrintable(pointer + QStringLiteral(" holds the change before the command")));
    }

    if (how == QLatin1String("sound button") || how == QLatin1String("slider")) {
        const QRect window = screen.geometry(run.mainWindow());
        const QRect bar(window.left(), window.top(), window.width(), grid.top() - window.top());
        const QRgb ground = screen.grab(bar).pixel(2, bar.height() - 3);
        const QImage soundIcon = iconOn(QStyle::SP_MediaVolume, ground);
        QRect soundButton;
        QTRY_VERIFY_WITH_TIMEOUT(!(soundButton = PictureCheck::find(screen.grab(bar), soundIcon)).isEmpty(), 10000);
        soundButton.translate(bar.topLeft());
        if (how == QLatin1String("sound button")) {
            QVERIFY(UserInput::click(soundButton.center()));
        } else {
            // The slider, right of the sound button, follows the pointer and stops at 100.
            const QPoint inSlider = soundButton.center() + QPoint(45, 0);
            QVERIFY(UserInput::drag(inSlider, inSlider + QPoint(400, 0)));
        }
    } else if (how == QLatin1String("key")) {
        for (const QString& key : keys)
            QVERIFY(UserInput::key(run.mainWindow(), key));
    } else {
        QVERIFY2(!MenuBar::openSettingsMenu(run).isNull(), "the settings menu does not open");
        QVERIFY(UserInput::keys(keys));
    }

    // The change reaches the file with the program still running, and nothing it does
    // afterwards is needed: it is killed as a crash would end it.
    for (const QString& entry : saved) {
        const QString pointer = entry.section(QLatin1Char('='), 0, 0);
        QTRY_COMPARE_WITH_TIMEOUT(savedAt(run, pointer), entry.section(QLatin1Char('='), 1).toUtf8(), 20000);
    }
    ::kill(pid_t(run.pid()), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!run.running(), 10000);
    for (const QString& entry : saved) {
        const QString pointer = entry.section(QLatin1Char('='), 0, 0);
        QCOMPARE(savedAt(run, pointer), entry.section(QLatin1Char('='), 1).toUtf8());
    }
}

QTEST_MAIN(TestGlobalCommandsSaved)
#include "tst_e2e_global_commands_saved.moc"
