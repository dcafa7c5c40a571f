#pragma once

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>

namespace danmaku {

// Reads the JSON body of one message packet (operation 5) and picks out the viewer
// comment, without building a document: only "cmd" and of "info" the text (info[1]), the
// send time (info[0][4]), the sender's uid (info[2][0]) and the mirror mark (in the JSON text
// of info[0][15].extra) are kept. The body must already be valid UTF-8.
//
// A comment mirrored from a linked room comes as "DANMU_MSG_MIRROR" with the body of a
// DANMU_MSG, or as a DANMU_MSG whose extra text holds "is_mirror":true (written as the
// service writes it: \"is_mirror\":true in the body, blanks allowed before the value).
struct CommentParse
{
    enum Status {
        Comment, // cmd is exactly "DANMU_MSG" or "DANMU_MSG_MIRROR", and info[1] is text
        OtherCommand, // a well-formed message that is not a comment
        Malformed, // not JSON, not an object, no "cmd", or a comment without usable info[1]
    };
    Status status = Malformed;
    QString text; // the comment for Comment, the reason for Malformed
    // For Comment only: what tells this comment from others. A field that is not a whole
    // number of at most 18 digits is left out.
    bool mirrored = false; // DANMU_MSG_MIRROR, or marked "is_mirror": true
    std::optional<qint64> sentMs; // info[0][4]
    std::optional<qint64> senderUid; // info[2][0]
};

CommentParse parseCommentBody(const char* utf8, std::size_t size);

} // namespace danmaku
