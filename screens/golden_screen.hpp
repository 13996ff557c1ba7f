// SPDX-License-Identifier: MIT
// Golden screens for the screen tests: a whole 80 x 25 screen as a readable
// text file, written by hand from the screen's layout.
//
// File form: lines starting with '#' are comments. Then 25 rows of 80
// characters between two bars ("|...|"), written as the glyphs the PC shows
// (in UTF-8; codes 27 and 26 as the arrows ← and →), then 25 rows of 80
// attribute letters between bars:
//   n  7    light grey on black
//   r  112  black on light grey
//   b  138  blinking light green on black
#pragma once

#include <string>
#include <string_view>

#include "tests/support/headless.hpp"
#include "zempral/console.hpp"
#include "zempral/text_screen.hpp"

namespace zempral::golden {

// The cells of golden file `name` (without ".golden"). Throws
// std::runtime_error when the file is missing or malformed.
[[nodiscard]] TextScreen::Cells load(std::string_view name);

// Empty when `actual` holds exactly `expected`; else, for every row that
// differs, the expected and the actual row in the golden file's form.
[[nodiscard]] std::string differences(const TextScreen::Cells& expected, const TextScreen& actual);

// The cells of `screen`, for comparing two drawn screens.
[[nodiscard]] TextScreen::Cells cellsOf(const TextScreen& screen);

}  // namespace zempral::golden
