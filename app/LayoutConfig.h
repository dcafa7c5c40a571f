#pragma once

#include "app/LayoutEntry.h"

#include <vector>

namespace app {

// The sixteen grid layouts the chooser offers, in the order its pictures are numbered.
// Entry k of a layout places the tile of grid position k; the first entry is always the
// largest cell, so position 0 gets the big tile where there is one.
const std::vector<std::vector<LayoutEntry>>& layoutList();

} // namespace app
