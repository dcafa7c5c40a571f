// The control bar as a user works it: the sound button and the volume slider act on every
// tile and are remembered, and H hides and shows the bar.
#include "PictureCheck.h"
#include "ProgramRun.h"
#include "RoomSettings.h"
#include "UserInput.h"
#include "app/SettingsFile.h"
#include "support/LiveSim.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPainter>
#include <QStyle>
#include <QtTest>

namespace {

const char* const kScenario = R"({"rooms": [
  {"roomId": 1000001, "uid": 70001, "uname": "星野ミナ", "title": "早安聊天", "liveStatus": 1,
   "stream": {"speed": 1, "burstMs": 6000}}
]})";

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

// Where the icon shows inside area on screen (empty when it does not).
QRect iconOnScreen(X11Screen& screen, const QRect& area, const QImage& icon)
{
    const QRect found = PictureCheck::find(screen.grab(area), icon);
    return found.isEmpty() ? QRect() : found.translated(area.topLeft());
}

// Waits until the icon shows inside area, keeping the pointer moving over point meanwhile: a
// tile hides its labels two seconds after the pointer last moved.
bool seesIconUnderPointer(X11Screen& screen, const QPoint& point, const QRect& area, const QImage& icon)
{
    QDeadlineTimer deadline(10000);
    for (int step = 0; !deadline.hasExpired(); ++step) {
        screen.movePointer(point + QPoint(step % 2, 0));
        QTest::qWait(200);
        if (!iconOnScreen(screen, area, icon).isEmpty())
            return true;
    }
    return false;
}

// The tile's control frame, along its bottom edge.
QRect bottomStrip(const QRect& tile)
{
    return QRect(tile.left(), tile.bottom() - 53, tile.width(), 54);
}

} // namespace

class TestControlBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void soundVolumeAndHidingTheBar();
};

void TestControlBar::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "these tests need an X display");
    // Icons are looked for the way the program draws them, under its style sheet.
    QFile styleSheet(QStringLiteral(VISTOMAR_PROGRAM_DIR "/utils/qdark.qss"));
    QVERIFY(styleSheet.open(QIODevice::ReadOnly | QIODevice::Text));
    qApp->setStyleSheet(QString::fromLocal8Bit(styleSheet.readAll()));
}

void TestControlBar::soundVolumeAndHidingTheBar()
{
    LiveSim sim(kScenario);
    QVERIFY2(sim.started(), qPrintable(sim.startError()));
    nlohmann::ordered_json record = RoomSettings({QStringLiteral("1000001")}, 2, 80).record();
    for (auto& muted : record["muted"])
        muted = 1; // every tile has sound at start
    ProgramRun run(sim, record);
    QVERIFY(run.start());
    QVERIFY2(run.waitForMainWindow(), run.output().constData());
    const QRect grid = run.waitForGrid();
    QVERIFY2(!grid.isEmpty(), "the main window shows no grid");
    X11Screen& screen = run.screen();
    const QRect window = screen.geometry(run.mainWindow());
    const QRect bar(window.left(), window.top(), window.width(), grid.top() - window.top());
    QVERIFY2(bar.height() > 104, "no room for the control bar above the grid");

    // The bar's own colour, at its bottom left corner, is what the buttons are drawn on.
    const QRgb ground = screen.grab(bar).pixel(2, bar.height() - 3);
    const QImage soundIcon = iconOn(QStyle::SP_MediaVolume, ground);
    const QImage mutedIcon = iconOn(QStyle::SP_MediaVolumeMuted, ground);
    QRect soundButton;
    QTRY_VERIFY_WITH_TIMEOUT(!(soundButton = iconOnScreen(screen, bar, soundIcon)).isEmpty(), 10000);

    // One click mutes every tile.
    QVERIFY(UserInput::click(soundButton.center()));
    const QRect aroundButton = soundButton.adjusted(-8, -8, 8, 8);
    QTRY_VERIFY_WITH_TIMEOUT(!iconOnScreen(screen, aroundButton, mutedIcon).isEmpty(), 10000);
    // The tiles show it in their control frames, which appear under the pointer. (A playing
    // tile's picture is drawn by libVLC over its whole surface, so the empty tiles are the
    // ones whose frames can be seen.)
    const QRgb frameGround = qRgb(0x29, 0x30, 0x38);
    for (int position : {1, 2, 3}) {
        const QRect tile = RoomSettings::tileArea(grid, 2, position);
        QVERIFY2(seesIconUnderPointer(
                     screen, tile.center(), bottomStrip(tile), iconOn(QStyle::SP_MediaVolumeMuted, frameGround)),
            qPrintable(QStringLiteral("tile %1 does not show the muted sound button").arg(position)));
    }

    // The slider, right of the sound button, follows the pointer and stops at 100.
    const QPoint inSlider = soundButton.center() + QPoint(45, 0);
    QVERIFY(UserInput::drag(inSlider, inSlider + QPoint(400, 0)));

    // H hides the bar, and the grid takes its place; Shift+H brings it back.
    QVERIFY(UserInput::key(run.mainWindow(), QStringLiteral("h")));
    QTRY_VERIFY_WITH_TIMEOUT(screen.gridArea(run.mainWindow()).top() < grid.top() - 100, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(iconOnScreen(screen, bar.intersected(window), mutedIcon).isEmpty(), 10000);
    QVERIFY(UserInput::key(run.mainWindow(), QStringLiteral("shift+h")));
    QTRY_COMPARE_WITH_TIMEOUT(screen.gridArea(run.mainWindow()).top(), grid.top(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!iconOnScreen(screen, aroundButton, mutedIcon).isEmpty(), 10000);

    // Closing saves what the bar set for all nine grid positions.
    QVERIFY(run.closeAndWait());
    const auto saved = app::SettingsFile::read(run.folder() + QStringLiteral("/utils/config.json"));
    QVERIFY(saved);
    for (int k = 0; k < app::kGridSize; ++k) {
        QCOMPARE(saved->muted[k], 2);
        QCOMPARE(saved->volume[k], 100);
    }
    QCOMPARE(saved->globalVolume, 100);
    QVERIFY(saved->control);
}

QTEST_MAIN(TestControlBar)
#include "tst_e2e_control_bar.moc"
