#pragma once

#include <QString>

namespace service {

// A file name made of texts of the live service (a streamer's name, a room title), safe in
// the folder the user chose: control characters and / \ : * ? " < > | become '_', so that
// the name can neither lead into another folder nor be refused by any file system, and a
// leading '.' gets a '_' before it, so that the file is neither hidden nor a way up.
QString safeFileName(const QString& text);

// The path for a file holding a stream in container ("flv", "ts", "mp4") that the user chose
// to save as path: path itself for FLV, else with ".flv" replaced by (or, for another ending,
// followed by) the container's extension, so that a player opens the file with the right reader.
QString streamFilePath(const QString& path, const QString& container);

// path without the extension of a stream file (".flv", ".ts" or ".mp4", in any case) at its
// end. Any other text after a dot is part of the name the user chose ("v1.5 更新直播",
// "2.5周年纪念"), so files named from it never lose it and never meet another recording's.
QString withoutStreamExtension(const QString& path);

} // namespace service
