#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>
#include <cstddef>
#include <optional>

namespace danmaku {

// A super chat: a paid message the room pins for a while, as the danmaku server announces it
// (SUPER_CHAT_MESSAGE). Everything here came from outside and is shown as plain text only.
struct SuperChat
{
    qint64 id = 0; // the service's id; a later SUPER_CHAT_MESSAGE_DELETE names it
    qint64 senderUid = 0;
    QString senderName;
    QString message;
    double priceYuan = 0;
    int seconds = 0; // how long it stays pinned
    // The colours the message carries, as 0xRRGGBB; none where the service gave no usable one.
    std::optional<quint32> background;
    std::optional<quint32> backgroundBottom; // the band under the message
    std::optional<quint32> priceBackground;
    std::optional<quint32> messageColour;
    qint64 receivedMs = 0; // when it reached this program, milliseconds since the epoch; 0: not stamped
};

// What one super-chat command said.
struct SuperChatEvent
{
    enum Kind {
        None, // not a super-chat command
        Added,
        Removed,
        Malformed, // a super-chat command the reader could not use; problem says why
    };
    Kind kind = None;
    SuperChat superChat; // Added
    QVector<qint64> removedIds; // Removed
    QString problem; // Malformed
};

// Longest a super chat is kept pinned, whatever the message says: the service's own longest.
constexpr int kMaxSuperChatSeconds = 2 * 60 * 60;
// Bodies longer than this are not read as super chats (a real one is about 2 KB).
constexpr std::size_t kMaxSuperChatBody = 64 * 1024;

// Reads the JSON body of one message packet (valid UTF-8) for a super chat: "cmd" exactly
// "SUPER_CHAT_MESSAGE" (with "data": "id", "uid", "price", "message", "time", the colours and
// "user_info"."uname") or "SUPER_CHAT_MESSAGE_DELETE" (with "data"."ids"). Any other body is
// None. Ids and uids are whole numbers (or decimal texts) above 0 and below 10^18; a price
// is a finite number of at least 0; "time" is cut to kMaxSuperChatSeconds; a colour is
// "#RRGGBB" or it is left out.
SuperChatEvent readSuperChatBody(const char* utf8, std::size_t size);

// True when a body may hold a super-chat command: a quick look made before any parse.
bool mayBeSuperChat(const char* utf8, std::size_t size);

} // namespace danmaku

Q_DECLARE_METATYPE(danmaku::SuperChat)
