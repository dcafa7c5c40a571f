#pragma once

#include "danmaku/Comment.h"
#include "danmaku/SuperChat.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace danmaku {

// The comments of one part of a recording, in the XML form that danmaku converters and
// players read, written beside the part's video file:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <i>
//   <d p="seconds,1,25,16777215,unix time,0,user hash,row id">text</d>
//   <sc ts="seconds" user="name" uid="uid" price="yuan" time="pinned seconds">message</sc>
//   ...
//   </i>
//
// seconds counts from the start of the part, the unix time is when the viewer sent the
// comment (when it came, for a comment the service did not stamp), the user hash is the
// CRC-32 of the sender's uid in hex ("0" for a sender the service hid), and row ids count from
// 1 in each file. Super chats are written in the form the converters take for them, timed
// like the comments from when they came. Every comment is one line handed to the system as it is written, so a
// recording cut off by a kill leaves a file that reads whole once "</i>" is appended.
// Closing (or destroying) the object ends the file with "</i>". GUI thread.
//
// The file is written without a buffer: a line the disk cannot take (it is full) is cut back
// whole and never written later behind the writer's back, so the file stays well-formed
// through a disk that fills and frees, each comment is in it whole or not at all, and row ids
// go up by one from line to line.
class CommentXmlFile
{
public:
    explicit CommentXmlFile(const QString& path);
    ~CommentXmlFile();
    CommentXmlFile(const CommentXmlFile&) = delete;
    CommentXmlFile& operator=(const CommentXmlFile&) = delete;

    // Creates the file and writes its head; comments are timed from partStartMs (milliseconds
    // since the epoch). A file that is there already (another recording's) is left alone and
    // false is returned.
    bool open(qint64 partStartMs);
    // Appends one comment; false when it could not be written (the file is then left as it
    // was before this comment, as far as the system allows).
    bool append(const Comment& comment);
    // Appends one super chat, likewise.
    bool append(const SuperChat& superChat);
    // Ends the file with "</i>" and closes it. False when the end cannot be written (a full
    // disk): the file then stays open as it was, and a later close may end it.
    bool close();
    bool isOpen() const { return m_file.isOpen(); }

    QString path() const { return m_file.fileName(); }
    QString errorString() const { return m_file.errorString(); }

    // The file beside a video file: its name with the stream extension (".flv", ".ts",
    // ".mp4") replaced by, or without one followed by, ".xml".
    static QString pathBeside(const QString& videoPath);
    // Text made safe for XML content and attribute values: the five markup characters as
    // entities, line breaks as character references, and the characters XML 1.0 cannot hold
    // (other control characters, lone surrogates, U+FFFE and U+FFFF) left out.
    static QString escaped(const QString& text);
    // One <d> line for comment, without its line break.
    static QByteArray element(const Comment& comment, qint64 partStartMs, int rowId);
    // One <sc> line for superChat, without its line break.
    static QByteArray element(const SuperChat& superChat, qint64 partStartMs);
    static QString userHash(qint64 uid);

private:
    QFile m_file;
    qint64 m_partStartMs = 0;
    int m_rowId = 0;
    qint64 m_size = 0; // what the file holds whole

    bool writeWhole(const QByteArray& bytes);
};

} // namespace danmaku
