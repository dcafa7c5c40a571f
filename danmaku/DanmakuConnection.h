#pragma once

#include "danmaku/Comment.h"
#include "danmaku/ConnectionThread.h"
#include "danmaku/RecentComments.h"
#include "danmaku/SuperChat.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <memory>

class QWebSocket;

namespace danmaku {

// What the owner of a run tells its connection from any thread.
struct ClientFlags
{
    std::atomic<bool> keepGoing {true}; // cleared when the run is stopped
    std::atomic<bool> mayReconnect {true}; // cleared when the tile reloads
};

// One run's connection to the danmaku server for one room, living on the thread of every
// room's connection (see ConnectionThread), where nothing may wait: the token of today's
// form is asked for on the pool for calls that wait.
// It joins the room, sends the heartbeats, decodes what comes in and hands on the comments
// and super chats.
//
// Each connection joins in the form the service session says the run speaks. A server that
// closes the connection after a classic join, or does not take it (operation 8) within 5 s,
// is told to the session, which decides whether the run moves to today's form; if it does,
// the room is joined again at once in today's form: a token and a host from getDanmuInfo and
// the join body of today's web client. A connection that cannot be opened, drops, or whose
// join is not taken otherwise is opened again after 1, 2, 4, 8, 16 and then every 30 s (see
// service::retryPauseMs; a fresh token each time in today's form) until the run is stopped or
// reconnecting is turned off. A comment mirrored from a linked room is handed on once, as a
// comment of this connection's room, when the original or another copy came too.
class DanmakuConnection : public QObject
{
    Q_OBJECT

public:
    static constexpr int kOpenTimeoutMs = 10000;
    static constexpr int kJoinReplyTimeoutMs = 5000;

    DanmakuConnection(
        const QString& roomId, int heartbeatMs, qint64 maxMessageBytes, std::shared_ptr<const ClientFlags> flags);
    ~DanmakuConnection() override;

    // Opens the first connection.
    void begin();

    // The wait before reconnection attempt number attempt (0 for the first): 1, 2, 4, 8,
    // 16 s, then 30 s for every later one (service::retryPauseMs).
    static int reconnectDelayMs(int attempt);

signals:
    void comment(const danmaku::Comment& comment);
    void superChat(const danmaku::SuperChat& superChat);
    void superChatRemoved(qint64 id);
    // The run has nothing more to do: the connection failed while reconnecting was turned off.
    void ended(int code);

private:
    void connectNow();
    void open(const QUrl& address);
    void connected();
    void received(const QByteArray& data);
    void lost();
    void openFailed(const QString& why);
    void joinNotTaken();
    // The classic join was not taken: true when the session moved the run to today's form
    // and the room is being joined again in it.
    bool movedToCurrentForm(const QString& why);
    void scheduleReconnect();
    void dropSocket();

    const QString roomId;
    const qint64 maxMessageBytes;
    std::shared_ptr<const ClientFlags> flags;
    WaitingCalls waiting {this};
    quint64 routeAsks = 0; // tells the answer of the attempt under way from older ones
    std::unique_ptr<QWebSocket> socket;
    QTimer heartbeat;
    QTimer openTimeout;
    QTimer joinReplyTimeout;
    QTimer reconnectTimer;
    QByteArray join; // the join packet of the attempt under way
    RecentComments recentComments; // of every attempt: a copy may come after a reconnection
    bool attemptInCurrentForm = false;
    bool opened = false; // the attempt under way reached the server
    bool joinTaken = false; // the server answered the join of the attempt under way
    bool attemptOver = false; // the attempt under way has been dealt with
    int attempt = 0; // reconnection attempts since the last join the server took
};

} // namespace danmaku
