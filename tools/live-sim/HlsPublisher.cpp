/*
 * Answers HLS requests for live rooms. A path is parsed after any expiry step is stripped. The
 * room must exist and be live. One HlsLoop is loaded and cached per fixture quality and form. The
 * window of listed slots is worked out from the wall clock on each request, so playlists move on
 * without any timer. Playlist requests get generated text. Init and segment requests go out
 * through replyPaced, and each is logged once its delivery is over. HlsWindow holds the pure slot
 * arithmetic.
 */
#include "HlsPublisher.h"

#include "HttpConnection.h"
#include "PlayInfo.h"

#include <QPointer>

namespace livesim {

namespace {

// The room's dropped slots: "hls": {"skipSegments": [..]}.
QSet<qint64> droppedSlots(const Json& settings)
{
    // A missing or non-array list gives no dropped slots, and non-integer entries are skipped.
    QSet<qint64> dropped;
    const auto list = settings.find("skipSegments");
    if (list == settings.end() || !list->is_array())
        return dropped;
    for (const Json& slot : *list) {
        if (slot.is_number_integer())
            dropped.insert(slot.get<qint64>());
    }
    return dropped;
}

Json hlsSettings(const Json& room)
{
    // An "hls" value that is not an object is treated as empty settings.
    const Json settings = room.value("hls", Json::object());
    return settings.is_object() ? settings : Json::object();
}

QByteArray segmentType(HlsLoop::Format format, bool init)
{
    if (format == HlsLoop::Format::Ts)
        return "video/mp2t";
    return init ? "video/mp4" : "video/iso.segment";
}

} // namespace

// Example: published 10 with {10, 7} dropped gives newest 9 and lists [8, 9]. With nothing dropped
// it lists 5 to 10. With published -1 the window is empty.
HlsWindow HlsWindow::at(qint64 published, const QSet<qint64>& dropped)
{
    HlsWindow window;
    window.newest = published;
    while (window.newest >= 0 && dropped.contains(window.newest))
        --window.newest;
    for (qint64 slot = window.newest; slot >= 0 && !dropped.contains(slot) && window.listed.size() < kSegments; --slot)
        window.listed.prepend(slot);
    return window;
}

bool HlsWindow::serves(qint64 slot, const QSet<qint64>& dropped) const
{
    // Example: when the newest slot is 20, slots 9 to 20 are served unless dropped. Slots past the
    // newest are never served ahead of time.
    return slot >= 0 && slot <= newest && slot > newest - kKeptSegments && !dropped.contains(slot);
}

HlsPublisher::HlsPublisher(SimState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
{ }

QString HlsPublisher::playlistPath(const QString& roomId, int quality, HlsLoop::Format format, qint64 expires)
{
    const QString folder = QStringLiteral("/hls/%1/%2/%3").arg(roomId).arg(quality).arg(HlsLoop::formatName(format));
    return expires > 0 ? folder + QStringLiteral("/e%1/index.m3u8").arg(expires)
                       : folder + QStringLiteral("/index.m3u8");
}

qint64 HlsPublisher::publishedSlot(const Json& room) const
{
    // The window is full from the stream's start on, as if the packager had been at work
    // for a while before anyone could ask.
    qint64 now = m_state.nowMs();
    const Json settings = hlsSettings(room);
    // Freezing caps the clock at hlsSetMs plus freezeAfterMs, so the window stops moving there.
    if (settings.contains("freezeAfterMs"))
        now = qMin(now, m_state.hlsSetMs(room) + jsonInt(settings, "freezeAfterMs"));
    const qint64 elapsed = qMax<qint64>(0, now - m_state.streamBeganMs(room));
    // Example: an elapsed time of 0 gives slot 5, so six slots are listed at once; 4500 ms gives
    // slot 7.
    return elapsed / HlsWindow::kSegmentMs + HlsWindow::kSegments - 1;
}

std::shared_ptr<const HlsLoop> HlsPublisher::loop(int quality, HlsLoop::Format format, QString* error)
{
    // The cache key uses the fixture quality chosen, not the requested one. A failed load is not
    // cached, so the next request tries again.
    const int chosen = fixtureQuality(quality);
    const QPair<int, int> key(chosen, int(format));
    if (!m_loops.contains(key)) {
        const QString folder
            = QStringLiteral("%1/hls/%2/%3").arg(m_state.fixtures).arg(chosen).arg(HlsLoop::formatName(format));
        auto loaded = HlsLoop::load(folder, format, error);
        if (!loaded)
            return nullptr;
        m_loops.insert(key, loaded);
    }
    return m_loops.value(key);
}

void HlsPublisher::handle(const QString& path, HttpConnection* connection, std::shared_ptr<LinkThrottle> link)
{
    // /hls/<room>/<quality>/<form>/[e<expires>/]<name>
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The expiry step is stripped only when there are exactly six parts. That leaves the same five
    // parts as an address that does not expire.
    if (parts.size() == 6 && parts.at(4).startsWith(QLatin1Char('e'))) {
        const QString expires = parts.takeAt(4).mid(1);
        if (playinfo::expired(expires)) {
            Json entry = Json::object({{"kind", "expired"}, {"timeMs", m_state.nowMs()}});
            entry["room"] = parts.at(1).toStdString();
            entry["path"] = path.toStdString();
            m_state.addLog(entry);
            connection->reply(403, "text/plain", "the address expired");
            return;
        }
    }
    HlsLoop::Format format = HlsLoop::Format::Ts;
    bool qualityOk = false;
    const int quality = parts.value(2).toInt(&qualityOk);
    // Parts are "hls", room, quality, form and name; a quality that is not an integer gives 404.
    if (parts.size() != 5 || !qualityOk || !HlsLoop::formatNamed(parts.at(3), &format)) {
        connection->reply(404, "text/plain", "no such playlist");
        return;
    }
    const Json* room = m_state.findRoom(parts.at(1));
    // The room must exist, must not be marked missing and must have live status 1.
    if (!room || jsonInt(*room, "missing") != 0 || m_state.liveStatus(*room) != 1) {
        connection->reply(404, "text/plain", "the room is not live");
        return;
    }
    QString error;
    const auto segments = loop(quality, format, &error);
    if (!segments) {
        connection->reply(500, "text/plain", error.toUtf8());
        return;
    }
    const QString roomId = idText(room->value("roomId", Json()));
    const QString qualityText = parts.at(2);
    const QString name = parts.at(4);
    const QSet<qint64> dropped = droppedSlots(hlsSettings(*room));
    const HlsWindow window = HlsWindow::at(publishedSlot(*room), dropped);

    // Today's fMP4 form: the init section named after the stream's start, a token after each
    // duration, segments named by their sequence number.
    const bool today
        = format == HlsLoop::Format::Fmp4 && jsonText(hlsSettings(*room), "form") == QLatin1String("today");
    // The today init name comes from the stream's start in seconds plus a fixed number, so it
    // stays the same for one stream.
    const QString initName = today ? QStringLiteral("h%1.m4s").arg(m_state.streamBeganMs(*room) / 1000 + 1797500000)
                                   : QStringLiteral("init.mp4");
    const auto segmentName
        = [&](qint64 slot) { return today ? QStringLiteral("%1.m4s").arg(slot) : segments->segmentName(slot); };
    if (name == QLatin1String("index.m3u8")) {
        QByteArray text = "#EXTM3U\n";
        text += format == HlsLoop::Format::Ts ? "#EXT-X-VERSION:3\n" : "#EXT-X-VERSION:7\n";
        // The two forms put the sequence and target duration lines in different orders. The media
        // sequence is the first listed slot, or 0 when nothing is listed.
        if (today)
            text += "#EXT-X-START:TIME-OFFSET=0\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(window.listed.value(0, 0))
                + "\n#EXT-X-TARGETDURATION:2\n";
        else
            text += "#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(window.listed.value(0, 0))
                + "\n";
        if (format == HlsLoop::Format::Fmp4)
            text += "#EXT-X-MAP:URI=\"" + initName.toUtf8() + "\"\n";
        Json listed = Json::array();
        for (qint64 slot : window.listed) {
            // The today form prints durations with 2 decimals, the other form with 3.
            text += "#EXTINF:" + QByteArray::number(segments->seconds(slot), 'f', today ? 2 : 3) + ",";
            if (today)
                text += "b29c3|" + QByteArray::number(quint32(slot * 2654435761u), 16).rightJustified(8, '0');
            text += "\n" + segmentName(slot).toUtf8() + "\n";
            listed.push_back(segmentName(slot).toStdString());
        }
        Json entry = Json::object({{"kind", "playlist"}, {"timeMs", m_state.nowMs()}});
        entry["room"] = roomId.toStdString();
        entry["quality"] = qualityText.toStdString();
        entry["format"] = HlsLoop::formatName(format).toStdString();
        entry["mediaSequence"] = window.listed.value(0, 0);
        entry["segments"] = listed;
        m_state.addLog(entry);
        connection->reply(200, "application/vnd.apple.mpegurl", text);
        return;
    }

    qint64 slot = -1;
    QByteArray body;
    // A server that refuses every segment from some moment on while its playlist goes on.
    const Json settings = hlsSettings(*room);
    // Refusal only applies once the configured delay after hlsSetMs has passed, and the init
    // section is still served.
    if (name != QLatin1String("index.m3u8") && name != initName && settings.contains("refuseSegmentsAfterMs")
        && m_state.nowMs() >= m_state.hlsSetMs(*room) + jsonInt(settings, "refuseSegmentsAfterMs")) {
        connection->reply(403, "text/plain", "forbidden");
        return;
    }
    bool named = false;
    // In the today form a segment is "<n>.m4s". Names starting with 'h' are left to the init
    // check, and named is only true when the number parses.
    if (today && name.endsWith(QLatin1String(".m4s")) && !name.startsWith(QLatin1Char('h')))
        slot = name.chopped(4).toLongLong(&named);
    else if (!today)
        named = segments->slotNamed(name, &slot);
    // The init check comes first. In the TS form no name reaches the init branch.
    if (format == HlsLoop::Format::Fmp4 && name == initName) {
        body = segments->init();
    } else if (named && window.serves(slot, dropped)) {
        body = segments->segment(slot);
    } else {
        connection->reply(404, "text/plain", "no such segment");
        return;
    }
    // The callback may run after the publisher is deleted; the QPointer turns it into a no-op
    // then.
    QPointer<HlsPublisher> publisher(this);
    // slot stays -1 only for the init section, which selects the init content type.
    connection->replyPaced(segmentType(format, slot < 0), body, std::move(link),
        [publisher, roomId, qualityText, format, name, slot](const FlvStreamer::Sent& sent) {
            if (publisher)
                publisher->logSegment(roomId, qualityText, format, name, slot, sent);
        });
}

void HlsPublisher::logSegment(const QString& room, const QString& quality, HlsLoop::Format format, const QString& name,
    qint64 slot, const FlvStreamer::Sent& sent)
{
    Json entry = Json::object({{"kind", "segment"}, {"timeMs", m_state.nowMs()}});
    entry["room"] = room.toStdString();
    entry["quality"] = quality.toStdString();
    entry["format"] = HlsLoop::formatName(format).toStdString();
    entry["name"] = name.toStdString();
    // The init section is logged with a null sequence.
    entry["sequence"] = slot < 0 ? Json() : Json(slot);
    entry["bytes"] = sent.bytes;
    entry["sha256"] = sent.sha256.toStdString();
    entry["how"] = sent.how.toStdString();
    m_state.addLog(entry);
}

} // namespace livesim
