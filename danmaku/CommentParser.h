#pragma once

#include <QString>
#include <cstddef>

namespace danmaku {

// Reads the JSON body of one message packet (operation 5) and picks out the viewer
// comment, without building a document: only "cmd" and "info"[1] of the top-level
// object are kept. The body must already be valid UTF-8.
struct CommentParse
{
    enum Status {
        Comment, // cmd is exactly "DANMU_MSG" and info[1] is text
        OtherCommand, // a well-formed message that is not a comment
        Malformed, // not JSON, not an object, no "cmd", or a comment without usable info[1]
    };
    Status status = Malformed;
    QString text; // the comment for Comment, the reason for Malformed
};

CommentParse parseCommentBody(const char* utf8, std::size_t size);

} // namespace danmaku
