#pragma once

#include "FlvLoop.h"
#include "FlvStreamer.h"
#include "HlsPublisher.h"
#include "HttpConnection.h"
#include "HttpRequest.h"
#include "LinkThrottle.h"
#include "SimState.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace livesim {

class DanmakuServer;

// Answers every HTTP request: the live service's API and its QR login, room and area pages,
// the code-hosting pages, pictures, FLV streams and (through its HLS publisher) HLS playlists
// and segments, and the control endpoint under /_sim/. Applies the scenario's faults.
class LiveService : public QObject
{
    Q_OBJECT

public:
    LiveService(SimState& state, QObject* parent = nullptr);

    void setDanmakuServer(DanmakuServer* danmaku) { m_danmaku = danmaku; }
    void handle(const HttpRequest& request, HttpConnection* connection);

private:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "application/json; charset=utf-8";
        QByteArray body;
        HttpConnection::Headers headers = {};
    };

    void answer(const HttpRequest& request, HttpConnection* connection);
    void control(const HttpRequest& request, HttpConnection* connection);
    // The room or user a request is about, for faults that name one.
    QString subject(const HttpRequest& request) const;

    Answer roomInfo(const QString& roomId);
    // cap: a guest's quality cap, 0 for none.
    Answer playUrl(const QString& roomId, int quality, int cap);
    Answer scanPage(const QString& key);
    // The control requests under /_sim/login; false when path is none of them.
    bool loginControl(const QString& path, const QByteArray& body, HttpConnection* connection);
    Answer roomGetInfo(const QString& roomId);
    Answer masterInfo(const QString& uid);
    Answer byIds(const QByteArray& body);
    Answer statusByUids(const QByteArray& body);
    Answer hotList(const QString& area, const QString& page);
    Answer followings(const QString& uid, const QString& page);
    Answer roomPage(const QString& roomId);
    Answer vtbPage();
    Answer donorPage();
    void stream(const QString& roomId, const QString& quality, HttpConnection* connection);

    Json statusEntry(const Json& room);
    // The stream file of a quality; of its own size per quality for a room with "ladder".
    std::shared_ptr<const FlvLoop> fixture(int quality, bool ladder, QString* error);
    // The scenario's shared link, when it sets one; every stream begun while it holds
    // shares the same one.
    std::shared_ptr<LinkThrottle> link();
    // Logs, once a stream is over, the bytes it sent: a "stream" entry of the log.
    // Logs a stream that is over, with the picture height it carried.
    std::function<void(const FlvStreamer::Sent&)> streamLogger(
        const QString& roomId, const QString& quality, int height);

    SimState& m_state;
    DanmakuServer* m_danmaku = nullptr;
    HlsPublisher* m_hls;
    QMap<QString, std::shared_ptr<const FlvLoop>> m_fixtures; // by file name
    std::shared_ptr<LinkThrottle> m_link;
    // The streams being sent, with their room, so that a test can cut them off.
    QList<QPair<QString, QPointer<HttpConnection>>> m_streams;
};

} // namespace livesim
