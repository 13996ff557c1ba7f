// SPDX-License-Identifier: MIT
// Which rows of the 25-row text screen a terminal of a given size shows, and
// what a terminal too small for any view shows instead.
//
// A terminal of 25 rows or more shows the whole screen. One of 24 rows (the
// default of most terminal emulators) shows 24 of the 25: rows 1 to 24 while
// row 25 is blank, as under the title picture and the menu, else rows 2 to
// 25, as on the notice, whose top border is then out of view. The screen,
// the keys and the timing stay those of 80 x 25; only the view moves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/render.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// The smallest terminal that shows a view of the screen.
inline constexpr render::Size smallestView{TextScreen::rows - 1, TextScreen::columns};

[[nodiscard]] bool showsView(render::Size size) noexcept;

// The rows a terminal of `size` shows of `cells`; nullopt when it is too
// small for any view.
[[nodiscard]] std::optional<render::Window> windowFor(render::Size size,
                                                      const TextScreen::Cells& cells) noexcept;

// Where the too-small message is read.
struct Surroundings {
  bool inTmux = false;  // inside tmux, whose status line takes a row of the window
  render::Charset charset = render::Charset::utf8;  // the terminal's
};

// From TMUX and TERM in `environment`.
[[nodiscard]] Surroundings surroundingsFromEnvironment(const Environment& environment);

// The message for a terminal of `now` that is too small: the size needed,
// the size now and how to get there (inside tmux, one row short, exactly
// how to get tmux's status line out of the way), in the user's language,
// wrapped to the terminal's width, one entry a row in UTF-8; no more rows
// than the terminal has.
[[nodiscard]] std::vector<std::string> tooSmallLines(render::Size now, Surroundings where);

// Clears the terminal and shows tooSmallLines() centred on it, in the
// terminal's character set. The
// renderer's view of the terminal is unknown afterwards.
void appendTooSmallMessage(render::Size now, Surroundings where, std::string& out);

// Where the screen's cursor stands in the view of `window`, counted from 0,
// for a child program that takes the terminal over: a pending scroll
// (column 0) at the end of its row.
struct ViewPlace {
  int row = 0;
  int column = 0;
};
[[nodiscard]] ViewPlace cursorInView(const TextScreen& screen, render::Window window) noexcept;

// Where the terminal's hidden cursor waits after a frame, for screen readers
// and Braille displays that follow it: the screen's reader place in the view
// of `window`, on the window's nearest row when the place lies outside it.
[[nodiscard]] ViewPlace readerInView(const TextScreen& screen, render::Window window) noexcept;

// Hands the terminal to a child program: `releaseBytes`, the screen's normal
// colours (light grey on black, as the child would write on the PC, not in
// a light terminal's own) and the cursor at cursorInView(). The renderer's
// pen and cursor are unknown afterwards.
void appendRelease(const TextScreen& screen, std::string_view releaseBytes,
                   render::Renderer& renderer, std::string& out);

}  // namespace zempral
