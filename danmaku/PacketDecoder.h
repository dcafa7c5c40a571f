#pragma once

#include "danmaku/Comment.h"
#include "danmaku/SuperChat.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

namespace danmaku {

class RecentComments;

// Limits that keep a hostile or broken server from exhausting memory or time.
constexpr int kMaxBatchNesting = 8; // compressed batches inside compressed batches
constexpr qsizetype kMaxInflatedBody = 16 * 1024 * 1024; // one inflated batch
constexpr qsizetype kMaxInflatedPerMessage = 64 * 1024 * 1024; // all batches of one message

struct DecodedMessage
{
    QVector<Comment> comments; // in the order they are handed to the overlay
    QVector<SuperChat> superChats; // SUPER_CHAT_MESSAGE
    QVector<qint64> removedSuperChats; // the ids SUPER_CHAT_MESSAGE_DELETE named
    QStringList problems; // one line each, for standard output
    bool joinReplied = false; // a packet of operation 8 (the server took our join) came in

    QStringList texts() const;
};

// Decodes one WebSocket message from the danmaku server.
//
// The server sends several packets in one message, newest last; we hand them on from the
// last to the first, and the packets inside a compressed batch likewise (version 2: zlib;
// version 3, sent to clients that join with protover 3: brotli), which is the order
// viewers have always seen them in. Both kinds of batch live under the same limits. Version 1 packets are ignored; a
// packet with operation 5 is a JSON message and only "cmd" == "DANMU_MSG" or "DANMU_MSG_MIRROR"
// carries a comment; "SUPER_CHAT_MESSAGE" and "_DELETE" carry super chats (see SuperChat.h). With recent given, a
// comment it does not admit (a mirrored copy of one handed on before, see RecentComments) is left out.
//
// Network input: the walk is iterative, whatever the number of packets or batch nesting.
// A header whose length field is below 16, or fewer than 16 bytes left, ends the walk of
// that buffer (the packets before it are still handed on). A length field beyond the end
// makes the rest of the buffer one packet. A batch nested deeper than kMaxBatchNesting or
// inflating past kMaxInflatedBody is dropped; a batch that does not inflate, or the
// message's inflated total passing kMaxInflatedPerMessage, drops everything of the
// message not yet handed on. Each of these is reported in problems.
DecodedMessage decodeMessage(const QByteArray& message, RecentComments* recent = nullptr);

// The UTF-8 text of bytes with every byte that is not part of a valid UTF-8 sequence left
// out (no replacement characters).
QByteArray dropInvalidUtf8(const char* data, qsizetype size);

} // namespace danmaku
