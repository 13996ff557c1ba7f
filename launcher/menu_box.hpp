// SPDX-License-Identifier: MIT
// The selection menu box: a pop-up list in a double-line frame. It saves the
// characters under the box, draws the frame and one entry per row, moves a
// highlight bar with the keys until Enter, puts the saved characters back
// and gives the chosen entry.
//
// The box covers rows top to top + count + 1 and columns left to
// left + width + 1; entry k stands on row top + k from column left + 1.
#pragma once

#include <array>

#include "zempral/console.hpp"
#include "zempral/text.hpp"

namespace zempral {

// An array of 21 text values, indices 0 to 20.
using TextArray = std::array<Text, 21>;

// The numbers are whole values in single-precision variables. `items`[k]
// is the label of entry k (1 to count), each `width` characters long;
// `saved` receives the covered characters, one text per box row (0 to
// count + 1). On return `selection` holds the chosen entry, the box's area
// shows its old characters in `background` on `foreground`, that colour is
// current, and the cursor stands at column 1 of row top + count + 2.
// Errors: 5 for a box reaching off the screen, or a count for which the
// arrays are too small, before anything is drawn; 6 for a number that is no
// 16-bit whole number.
void MenuBox(Console& console, float& top, float& left, float& width, float& count,
             float& selection, float& foreground, float& background, const TextArray& items,
             TextArray& saved);

}  // namespace zempral
