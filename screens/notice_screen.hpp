// SPDX-License-Identifier: MIT
// The notice screen: a full-screen double-line box with the maker's address
// and the distribution terms, shown once on a fresh start. It waits for any
// key and leaves the notice on the screen.
#pragma once

#include "zempral/console.hpp"

namespace zempral {

// Draws the notice and takes one key. On return the colour is 7 on 0 and the
// cursor stands at row 25, column 80.
void NoticeScreen(Console& console);

}  // namespace zempral
