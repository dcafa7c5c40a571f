/*
 * Puts the program's main window in front of a running simulator for GUI tests. setUp starts
 * LiveSim, points this process's endpoints at it, installs a playback factory that keeps each new
 * player's Record in m_players, and switches prompts to recording; tearDown undoes these. prepare
 * gives each test a fresh temporary folder holding utils and cache, and the path helpers, settings
 * readers and writers and makeWindow all work inside it, so they need prepare first. The tileview
 * functions find a tile's widgets by object name.
 */
#include "support/MainWindowFixture.h"

#include "app/SettingsFile.h"
#include "danmaku/Bar.h"
#include "danmaku/TextBrowser.h"
#include "widgets/Prompts.h"
#include "widgets/Slider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

using app::SettingsFile;

const QString MainWindowFixture::kRoomInfoPath = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
const QString MainWindowFixture::kPlayUrlPath = QStringLiteral("/room/v1/Room/playUrl");

bool MainWindowFixture::setUp(const char* scenario)
{
    // A simulator that failed to start stays in m_sim so that startError can give its message.
    m_sim = std::make_unique<LiveSim>(scenario);
    if (!m_sim->started())
        return false;
    m_sim->useEndpoints();
    // Captures this, so the fixture must outlive every RoomSession made before tearDown clears the
    // factory. Each player's Record is appended before its playback is handed out, so its index in
    // m_players is the order players were made, which gridPlayer and floatingPlayer rely on.
    player::RoomSession::setPlaybackFactory([this] {
        m_players.push_back(std::make_shared<RecordingPlayback::Record>());
        return std::make_unique<RecordingPlayback>(m_players.back());
    });
    widgets::Prompts::setRecording(true);
    return true;
}

QString MainWindowFixture::startError() const
{
    return m_sim ? m_sim->startError() : QStringLiteral("not set up");
}

void MainWindowFixture::tearDown()
{
    player::RoomSession::setPlaybackFactory({});
    widgets::Prompts::setRecording(false);
    // Deleting the temporary folder removes everything a window wrote into it.
    m_folder.reset();
    m_sim.reset();
}

void MainWindowFixture::prepare()
{
    // Only the fixture's references go; playbacks still alive keep their shared Record.
    m_players.clear();
    m_sim->clearLog();
    m_folder = std::make_unique<QTemporaryDir>();
    QDir(m_folder->path()).mkpath(QStringLiteral("utils"));
    QDir(m_folder->path()).mkpath(QStringLiteral("cache"));
}

QString MainWindowFixture::utils() const
{
    return m_folder->filePath(QStringLiteral("utils"));
}

QString MainWindowFixture::cache() const
{
    return m_folder->filePath(QStringLiteral("cache"));
}

QString MainWindowFixture::settingsPath() const
{
    return SettingsFile(utils()).mainPath();
}

QString MainWindowFixture::cacheFile(int tileMade) const
{
    // Tile 2 gives <cache>/2.flv.
    return QStringLiteral("%1/%2.flv").arg(cache()).arg(tileMade);
}

void MainWindowFixture::writeSettings(const Json& record)
{
    QFile file(settingsPath());
    // On failure QVERIFY records it and returns from this helper only, so nothing is written and
    // the calling test goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SettingsFile::text(record));
}

QString MainWindowFixture::writePreset(const Json& record)
{
    const QString path = m_folder->filePath(QStringLiteral("preset.json"));
    QFile file(path);
    // qFail records the failure, yet the write is attempted and the path returned either way.
    if (!file.open(QIODevice::WriteOnly))
        QTest::qFail("cannot write the preset", __FILE__, __LINE__);
    file.write(SettingsFile::text(record));
    return path;
}

std::unique_ptr<app::MainWindow> MainWindowFixture::makeWindow() const
{
    return std::make_unique<app::MainWindow>(cache(), utils());
}

void MainWindowFixture::finishStart(app::MainWindow& window)
{
    auto* startTimer = window.findChild<QTimer*>(QStringLiteral("startTimer"));
    QVERIFY(startTimer);
    // Waits up to 20 s for the timer to stop, then for the save it brought.
    QTRY_VERIFY_WITH_TIMEOUT(!startTimer->isActive(), 20000);
    window.waitForSave();
}

void MainWindowFixture::forgetCalls()
{
    for (auto& record : m_players)
        record->calls.clear();
}

// Each part is a plain substring test on the logged query, so "91" also matches a query holding
// "9100"; an empty queryParts counts every request on the path.
int MainWindowFixture::requests(const QString& path, const QStringList& queryParts) const
{
    int n = 0;
    for (const auto& entry : m_sim->requests(path)) {
        const QString query = QString::fromStdString(entry.value("query", ""));
        bool all = true;
        for (const QString& part : queryParts)
            all = all && query.contains(part);
        n += all ? 1 : 0;
    }
    return n;
}

app::SettingsRecord MainWindowFixture::saved() const
{
    // value_or gives a default record whenever read returns no value.
    return SettingsFile::read(settingsPath()).value_or(app::SettingsRecord());
}

QByteArray MainWindowFixture::savedBytes() const
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MainWindowFixture::Json MainWindowFixture::savedJson() const
{
    const QByteArray bytes = savedBytes();
    // Parsed without exceptions, so a missing file (empty bytes) or bad JSON gives a discarded
    // value.
    return Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

namespace tileview {

QLabel* topLabel(const QWidget* tile)
{
    // The top label and the control frame share their name; the label is the QLabel.
    return tile->findChild<QLabel*>(QStringLiteral("frame"));
}

QWidget* controlFrame(const QWidget* tile)
{
    // The search is recursive; the first child named frame that is not a QLabel is taken.
    for (QWidget* frame : tile->findChildren<QWidget*>(QStringLiteral("frame")))
        if (!qobject_cast<QLabel*>(frame))
            return frame;
    return nullptr;
}

QLabel* titleLabel(const QWidget* tile)
{
    return tile->findChild<QLabel*>(QStringLiteral("titleLabel"));
}

QAbstractButton* button(const QWidget* tile, const QString& name)
{
    return tile->findChild<QAbstractButton*>(name);
}

widgets::Slider* slider(const QWidget* tile)
{
    return tile->findChild<widgets::Slider*>(QStringLiteral("slider"));
}

QWidget* surface(const QWidget* tile)
{
    return tile->findChild<QWidget*>(QStringLiteral("videoFrame"));
}

danmaku::TextBrowser* overlay(const QWidget* tile)
{
    return tile->findChild<danmaku::TextBrowser*>();
}

bool labelsShown(const QWidget* tile)
{
    // isVisibleTo(tile) asks whether the labels would show with the tile, whatever the tile itself
    // is doing.
    return topLabel(tile)->isVisibleTo(tile) && controlFrame(tile)->isVisibleTo(tile);
}

QPoint freeSurfacePoint(const QWidget* tile)
{
    // The overlay starts in the surface's top-left corner and the labels run along the top
    // and bottom edges: the right half's middle is the picture's own.
    const QWidget* picture = surface(tile);
    // A 400×300 surface gives the local point (300, 150), mapped to screen coordinates.
    return picture->mapToGlobal(QPoint(picture->width() * 3 / 4, picture->height() / 2));
}

void dragOverlay(danmaku::TextBrowser* overlay, const QPoint& by)
{
    // Presses at (5, 5) on the bar, sends a move with the left button held to press + by, then
    // releases there: by (30, 10) drags from (5, 5) to (35, 15).
    const QPoint press(5, 5);
    QTest::mousePress(overlay->bar, Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, QPointF(press + by), overlay->bar->mapToGlobal(press + by), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(overlay->bar, &move);
    QTest::mouseRelease(overlay->bar, Qt::LeftButton, Qt::NoModifier, press + by);
}

bool showsIcon(const QAbstractButton* button, QStyle::StandardPixmap icon)
{
    // Compares 16×16 renderings; a button whose icon renders null never matches.
    const QImage shown = button->icon().pixmap(16, 16).toImage();
    return !shown.isNull() && shown == button->style()->standardIcon(icon).pixmap(16, 16).toImage();
}

} // namespace tileview
