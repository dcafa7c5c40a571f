#pragma once

#include <QString>

namespace player {

// Opens a web page in the desktop's browser. Only http and https addresses are handed on,
// so an address edited in the endpoints file can never start a local program or open a
// local file. A page the desktop cannot open is passed over silently.
void openWebPage(const QString& address);

// Whether openWebPage hands this address on.
bool isWebPage(const QString& address);

} // namespace player
