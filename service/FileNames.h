#pragma once

#include <QString>

namespace service {

// A file name made of texts of the live service (a streamer's name, a room title), safe in
// the folder the user chose: control characters and / \ : * ? " < > | become '_', so that
// the name can neither lead into another folder nor be refused by any file system, and a
// leading '.' gets a '_' before it, so that the file is neither hidden nor a way up.
QString safeFileName(const QString& text);

} // namespace service
