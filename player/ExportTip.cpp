/*
 * Gives the tip window its object name and a 600 by 100 size.
 */
#include "player/ExportTip.h"

namespace player {

ExportTip::ExportTip()
{
    setObjectName(QStringLiteral("exportTip"));
    resize(600, 100);
}

} // namespace player
