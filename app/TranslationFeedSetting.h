#pragma once

#include <QRect>
#include <QStringList>

namespace app {

// Where the merged translation window stands, how big it is, and the rooms whose lines it
// hides. The window edits its owner's copy in place and tells of each change, which the
// owner hands to the settings store.
struct TranslationFeedSetting
{
    QRect geometry {200, 200, 640, 480}; // top-left of the window and its inner size
    QStringList hiddenRooms; // room ids

    friend bool operator==(const TranslationFeedSetting& a, const TranslationFeedSetting& b)
    {
        return a.geometry == b.geometry && a.hiddenRooms == b.hiddenRooms;
    }
    friend bool operator!=(const TranslationFeedSetting& a, const TranslationFeedSetting& b) { return !(a == b); }
};

} // namespace app
