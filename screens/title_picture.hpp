// SPDX-License-Identifier: MIT
// The title picture: buildings under a clouded sky with a solid ground strip
// along row 24, drawn in code page 437 block, shade and line characters. It
// is the backdrop of the credits box and of the menu.
#pragma once

#include "zempral/console.hpp"

namespace zempral {

// Clears the screen and draws the whole picture from scratch. Column 80 of
// rows 1 to 24, column 46 of row 6 and row 25 are left as the clear left
// them. On return the colour is 7 on 0 and the cursor stands at row 24,
// column 80.
void TitlePicture(Console& console);

}  // namespace zempral
