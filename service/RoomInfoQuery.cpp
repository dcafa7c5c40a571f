#include "service/RoomInfoQuery.h"

#include "service/LiveApi.h"
#include "service/Report.h"
#include "service/ServiceSession.h"

namespace service {

namespace {

std::optional<RoomInfo> fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

bool stopped(const std::atomic<bool>* keepGoing)
{
    return keepGoing && !keepGoing->load();
}

} // namespace

std::optional<RoomInfo> askRoomInfo(
    const QString& roomId, int timeoutMs, const std::atomic<bool>* keepGoing, QString* error)
{
    ServiceSession& session = ServiceSession::instance();
    const HttpResult answer = session.apiGet(getInfoByRoomUrl(roomId), timeoutMs, keepGoing);
    // The classic form's answers, and today's when not refused, are read as they always were.
    if (!ServiceSession::isRefusal(answer) || !session.currentForm()) {
        if (!answer.ok)
            return fail(error, answer.error);
        return readRoomInfo(answer.body, error);
    }
    if (stopped(keepGoing))
        return fail(error, QStringLiteral("stopped"));

    static std::atomic<bool> told {false};
    if (!told.exchange(true))
        report(Severity::Handled,
            QStringLiteral("live service: getInfoByRoom was refused in today's form; rooms are asked of "
                           "get_info and Master/info from now on when it is"));

    const HttpResult basics = session.apiGet(roomGetInfoUrl(roomId), timeoutMs, keepGoing);
    if (!basics.ok)
        return fail(error, QStringLiteral("get_info: ") + basics.error);
    std::optional<RoomInfo> info = readRoomGetInfo(basics.body, error);
    if (!info || info->kind != RoomInfo::Kind::Found || stopped(keepGoing))
        return info;
    if (info->uid <= 0) {
        report(Severity::Handled, QStringLiteral("room info %1: get_info gave no uid; no streamer name").arg(roomId));
        return info;
    }

    const HttpResult master = session.apiGet(masterInfoUrl(info->uid), timeoutMs, keepGoing);
    QString why = master.error;
    const std::optional<QString> name = master.ok ? readMasterName(master.body, &why) : std::nullopt;
    if (name)
        info->uname = *name;
    else
        report(Severity::Handled, QStringLiteral("room info %1: no streamer name (%2)").arg(roomId, why));
    return info;
}

RoomInfoAsk::RoomInfoAsk(const QString& roomId, int silenceMs, int wholeMs, qint64 maxBytes, QObject* parent)
    : QThread(parent)
    , m_roomId(roomId)
    , m_silenceMs(silenceMs)
    , m_wholeMs(wholeMs)
    , m_maxBytes(maxBytes)
{ }

RoomInfoAsk::~RoomInfoAsk()
{
    stop();
    wait();
}

void RoomInfoAsk::run()
{
    const ThreadRequestBounds bounds(QDeadlineTimer(m_wholeMs), m_maxBytes);
    m_info = askRoomInfo(m_roomId, m_silenceMs, &m_keepGoing, &m_error);
    if (!m_info && stopped())
        m_error = QStringLiteral("stopped");
}

} // namespace service
