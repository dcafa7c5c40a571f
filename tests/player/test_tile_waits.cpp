#include "LoopbackServer.h"
#include "RecordingPlayback.h"

#include "player/RoomSession.h"
#include "player/VideoWidget.h"
#include "service/Endpoints.h"
#include "service/WaitQueue.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

using player::VideoWidget;

namespace {

const QString kRoomInfoPath = QStringLiteral("/xlive/web-room/v1/index/getInfoByRoom");
constexpr int kSlowAnswerMs = 2900;

QByteArray offlineRoom()
{
    nlohmann::ordered_json json = {{"code", 0}, {"message", "0"},
        {"data",
            {{"room_info", {{"room_id", 21000}, {"live_status", 0}, {"title", "slow"}}},
                {"anchor_info", {{"base_info", {{"uname", "name"}}}}}}}};
    return QByteArray::fromStdString(json.dump());
}

} // namespace

// The waits the tiles make on the GUI thread, against real input from the X server: the user's
// clicks hold back only while one wait lasts, whatever number of tiles wait.
class TestTileWaits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        QVERIFY(cache.isValid());
        service::Endpoints endpoints;
        endpoints.liveApi = server.base();
        endpoints.roomPage = server.base();
        endpoints.danmaku = QStringLiteral("ws://127.0.0.1:1/sub");
        service::Endpoints::setCurrent(endpoints);
        player::RoomSession::setPlaybackFactory(
            [] { return std::make_unique<RecordingPlayback>(std::make_shared<RecordingPlayback::Record>()); });
    }

    // Nine tiles reloaded at once, six by one loop and three from a timer that fires while the
    // first waits, against a room info host that answers after 2.9 s. Meanwhile the user
    // clicks a button every half second: every click gets through, none later than one wait
    // allows, the host never has two of the tiles' requests waiting at once, and every tile
    // asks for its own room once.
    void nineTilesAgainstASlowHost()
    {
        server.setAnswer(kRoomInfoPath, {200, offlineRoom(), false, kSlowAnswerMs});
        std::vector<std::unique_ptr<VideoWidget>> tiles;
        for (int k = 0; k < 9; ++k) {
            tiles.push_back(std::make_unique<VideoWidget>(k, 30, cache.path()));
            tiles.back()->session().placeRoom(service::RoomId::fromText(QStringLiteral("%1").arg(21000 + k)));
        }

        QPushButton button(QStringLiteral("probe"));
        button.setGeometry(100, 100, 200, 100);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QPoint at = button.mapToGlobal(button.rect().center());

        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> sent;
        std::vector<qint64> received;
        connect(&button, &QPushButton::clicked, this, [&] { received.push_back(clock.elapsed()); });
        std::vector<std::unique_ptr<QProcess>> clicks;
        QTimer clicker;
        clicker.setInterval(500);
        connect(&clicker, &QTimer::timeout, this, [&] {
            auto click = std::make_unique<QProcess>();
            QProcess* process = click.get();
            connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [&sent, &clock] { sent.push_back(clock.elapsed()); });
            process->start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                    QStringLiteral("1")});
            clicks.push_back(std::move(click));
        });
        clicker.start();
        QTest::qWait(1000);
        QTRY_VERIFY(received.size() >= 1); // clicks reach the button while nothing waits

        QTimer::singleShot(300, this, [&] {
            for (int k = 6; k < 9; ++k)
                tiles[size_t(k)]->session().mediaReload();
        });
        for (int k = 0; k < 6; ++k)
            tiles[size_t(k)]->session().mediaReload();

        const auto roomInfoRequests = [&] {
            int n = 0;
            for (const QString& line : server.log)
                n += line.startsWith(kRoomInfoPath);
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(roomInfoRequests() == 9 && !service::WaitQueue::gui().busy(), 120000);
        // Each tile asked once, for its own room.
        for (int k = 0; k < 9; ++k)
            QCOMPARE(server.log.count(kRoomInfoPath + QStringLiteral("?room_id=%1").arg(21000 + k)), 1);
        clicker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(clicks.empty() || clicks.back()->state() == QProcess::NotRunning, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 10000);

        QCOMPARE(server.mostUnanswered, 1);
        // A loaded machine may take the last of the 3 s from an answer sent after 2.9 s; the
        // answers that arrive are shown.
        int shown = 0;
        for (const auto& tile : tiles)
            shown += tile->findChild<QLabel*>(QStringLiteral("titleLabel"))->text() == QStringLiteral("（未开播）name");
        QVERIFY(shown > 0);
        // Two waits one inside the other would hold a click back for twice the host's delay;
        // one wait, with room for a loaded machine, for less.
        qint64 longest = 0;
        for (size_t i = 0; i < sent.size(); ++i)
            longest = qMax(longest, received[i] - sent[i]);
        QVERIFY2(longest < 2 * kSlowAnswerMs - 1000, qPrintable(QStringLiteral("a click waited %1 ms").arg(longest)));
    }

private:
    LoopbackServer server;
    QTemporaryDir cache;
};

QTEST_MAIN(TestTileWaits)
#include "test_tile_waits.moc"
