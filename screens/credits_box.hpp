// SPDX-License-Identifier: MIT
// The credits box: after a pause, a framed box with the product, its version,
// the credits and the maker pops up over the lower left of the title picture,
// columns 5 to 25 of rows 12 to 24. It stays under the menu.
#pragma once

#include "zempral/console.hpp"

namespace zempral {

// Waits 1.5 seconds, then draws the box in 0 on 7. On return the colour is
// 0 on 7 and the cursor stands at row 24, column 26.
void CreditsBox(Console& console);

}  // namespace zempral
