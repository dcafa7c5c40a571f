#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace service {

// One stream of a room as the service offers it: the container its bytes come in, which is
// also the extension of a file that holds them, and the hosts that serve it, best first.
struct StreamOffer
{
    QString container = QStringLiteral("flv");
    QList<QUrl> hosts;
};

// How the service says a room is to be played: the streams it offers, best first. Never
// empty, and no stream without a host.
struct PlayInfo
{
    QList<StreamOffer> streams;
};

// A playUrl answer read as play info: one FLV stream, served by data.durl[0].url. Nothing,
// and the reason in error, for an answer readStreamUrl refuses.
std::optional<PlayInfo> readPlayInfo(const QByteArray& answer, QString* error = nullptr);

} // namespace service
