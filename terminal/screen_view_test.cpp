// SPDX-License-Identifier: MIT
#include "terminal/screen_view.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zempral {
namespace {

using render::Size;
using render::Window;

// A cleared screen with `text` printed at row 25, column `column`.
TextScreen withLastRow(std::uint8_t attribute, const std::string& text, int column = 1) {
  TextScreen screen;
  // The attribute is split into its halves: 0x70 is foreground 0 on background 7.
  screen.setColour(attribute & 0x0F, attribute >> 4);
  screen.clearScreen();
  screen.moveCursor(25, column);
  screen.printText(text);
  return screen;
}

// Covers both sides of each limit: 24 rows against 23, 80 columns against 79, and at 24 rows a
// blank row 25 against a used one.
TEST(ScreenView, WindowByTerminalSizeAndRow25) {
  const TextScreen blank = withLastRow(0x07, "");
  // Spaces on a grey background show that the attribute plays no part in whether row 25 is blank.
  const TextScreen greyBlanks = withLastRow(0x70, std::string(80, ' '));
  // The length 2 is needed: without it the string would end at its leading zero byte and be empty.
  const TextScreen otherBlanks = withLastRow(0x07, std::string("\0\xff", 2));
  // One character in the very last cell shows that the row is looked at up to its end.
  const TextScreen lastCell = withLastRow(0x07, "x", 80);
  // `screen` is a reference to one of the screens above, which outlive the table.
  const struct {
    const char* what;
    Size size;
    const TextScreen& screen;
    std::optional<Window> window;
  } cases[] = {
      {"80 x 25", {25, 80}, lastCell, Window{0, 25}},
      {"larger", {60, 200}, lastCell, Window{0, 25}},
      {"24 rows, row 25 blank", {24, 80}, blank, Window{0, 24}},
      {"24 rows, row 25 grey blanks", {24, 132}, greyBlanks, Window{0, 24}},
      {"24 rows, codes 0 and 255", {24, 80}, otherBlanks, Window{0, 24}},
      {"24 rows, one character on row 25", {24, 80}, lastCell, Window{1, 24}},
      {"23 rows", {23, 200}, blank, std::nullopt},
      {"79 columns", {25, 79}, blank, std::nullopt},
      {"nothing", {0, 0}, blank, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windowFor(c.size, c.screen.state().cells), c.window) << c.what;
  }
}

TEST(ScreenView, TooSmallMessageIn60x20InTmux) {
  // The first line has 58 characters; " (80" would make it 62, more than the 60 allowed, so the
  // sentence goes on in the next row. The quoted command breaks after 58 for the same reason.
  const std::vector<std::string> expected = {
      "This program needs a window of at least 80 x 24 characters",
      "(80 x 25 shows every row).",
      "",
      "This window is 60 x 20.",
      "",
      "Please make the window larger, or its font smaller.",
      "",
      "In tmux the status line takes a row: \"tmux set status off\"",
      "gives it back.",
  };
  // Size takes rows first, so this is the window of 60 columns and 20 rows.
  EXPECT_EQ(tooSmallLines({20, 60}, {.inTmux = true}), expected);
}

// One row short inside tmux, its status line is the row missing: the
// message says how to hide it from the keyboard, in the pane itself.
TEST(ScreenView, TooSmallMessageInTmuxOneRowShortSaysWhatToDo) {
  const std::string exact = "press tmux's prefix key (Ctrl+B unless changed) and then \":\", type";
  const std::string hint = "In tmux the status line takes a row";
  // At 22 rows two are missing and at 79 columns a column is, so hiding the status line would not
  // be enough and the general hint is expected. Outside tmux neither text may appear.
  const struct {
    Size size;
    bool inTmux;
    bool exact;
    bool hint;
  } cases[] = {
      {{23, 80}, true, true, false}, {{23, 132}, true, true, false},  {{22, 80}, true, false, true},
      {{23, 79}, true, false, true}, {{23, 80}, false, false, false},
  };
  for (const auto& c : cases) {
    std::string words;
    // Joined with spaces, so that a phrase is found even where wrapping has broken it over two
    // rows.
    for (const std::string& line : tooSmallLines(c.size, {.inTmux = c.inTmux})) words += line + ' ';
    SCOPED_TRACE(words);
    EXPECT_EQ(words.find(exact) != std::string::npos, c.exact);
    EXPECT_EQ(words.find(hint) != std::string::npos, c.hint);
  }
}

// The sizes go down to a single cell, where words are cut and most of the message is dropped;
// there only the limits are checked, not the wording.
TEST(ScreenView, TooSmallMessageFitsEveryWindow) {
  const struct {
    Size size;
    bool inTmux;
  } cases[] = {{{24, 79}, false}, {{23, 80}, true}, {{20, 60}, false}, {{12, 30}, true},
               {{5, 14}, false},  {{2, 6}, true},   {{1, 1}, false}};
  for (const auto& c : cases) {
    // Written as the message writes it, columns first, so that it can be searched for below.
    const std::string size = std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows);
    SCOPED_TRACE(size);
    const auto lines = tooSmallLines(c.size, {.inTmux = c.inTmux});
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), static_cast<std::size_t>(c.size.rows));
    std::string words;
    for (const std::string& line : lines) {
      // size() counts bytes, which are never fewer than the characters, so this check is at least
      // as strict as one by columns.
      EXPECT_LE(line.size(), static_cast<std::size_t>(c.size.columns)) << line;
      words += line + ' ';
    }
    // The tightest case is 30 x 12 in tmux: the first three paragraphs and the empty rows take
    // nine rows, and the hint fills the last three.
    if (c.size.columns >= 30) {  // wide enough to read the sentences whole
      EXPECT_NE(words.find("80 x 24"), std::string::npos) << words;
      EXPECT_NE(words.find("This window is " + size + "."), std::string::npos) << words;
      EXPECT_EQ(words.find("tmux") != std::string::npos, c.inTmux) << words;
    }
  }
}

TEST(ScreenView, TooSmallMessageIsCentred) {
  std::string bytes;
  // The message wraps to eight rows in a window of nine, so it starts at row 1. The second line
  // has 27 characters: (30 - 27) / 2 = 1 column is left free and the text starts at column 2. The
  // empty rows 4 and 6 get no cursor move.
  appendTooSmallMessage({9, 30}, {}, bytes);
  EXPECT_EQ(bytes,
            "\x1b[0m\x1b[2J"
            "\x1b[1;1HThis program needs a window of"
            "\x1b[2;2Hat least 80 x 24 characters"
            "\x1b[3;3H(80 x 25 shows every row)."
            "\x1b[5;5HThis window is 30 x 9."
            "\x1b[7;1HPlease make the window larger,"
            "\x1b[8;6Hor its font smaller.");
}

// A child program finds the cursor where the screen has it, in the rows the
// window shows: a pending scroll at the end of row 24, a row above the
// window at the window's top.
TEST(ScreenView, ChildFindsTheCursorWhereTheScreenHasIt) {
  struct Case {
    int row;
    int column;  // 0: printed to the end of row 24, a scroll pending
    int windowTop;
    ViewPlace place;
  };
  // Row 5, column 10 becomes {4, 9} counted from 0, and {3, 9} once the window starts one row
  // lower. Row 1 is then out of view and is held at the window's top.
  for (const Case& c : {Case{5, 10, 0, {4, 9}}, Case{5, 10, 1, {3, 9}}, Case{1, 1, 1, {0, 0}},
                        Case{25, 80, 1, {23, 79}}, Case{24, 0, 0, {23, 79}}}) {
    TextScreen screen;
    if (c.column == 0) {
      // The pending scroll is reached by printing: 80 characters fill row 24 and leave the cursor
      // at column 0 until more is printed.
      screen.moveCursor(24, 1);
      screen.printText(std::string(80, 'x'));
    } else {
      screen.moveCursor(c.row, c.column);
    }
    // The window has 24 rows in each case; only its top differs.
    const ViewPlace place = cursorInView(screen, {c.windowTop, 24});
    EXPECT_EQ(place.row, c.place.row) << c.row << "," << c.column << " top " << c.windowTop;
    EXPECT_EQ(place.column, c.place.column) << c.row << "," << c.column << " top " << c.windowTop;
  }
}

}  // namespace
}  // namespace zempral
