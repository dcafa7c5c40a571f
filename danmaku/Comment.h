#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace danmaku {

// One viewer comment as the danmaku connection hands it on: its text and what the service
// told of it. Everything here came from outside and is shown or saved as plain text only.
struct Comment
{
    QString text;
    std::optional<qint64> sentMs; // when the viewer sent it, by the service's clock
    std::optional<qint64> senderUid; // 0 for a sender the service hides from guests
    qint64 receivedMs = 0; // when it reached this program, milliseconds since the epoch; 0: not stamped
};

} // namespace danmaku

Q_DECLARE_METATYPE(danmaku::Comment)
