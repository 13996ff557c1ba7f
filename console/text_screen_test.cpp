// SPDX-License-Identifier: MIT
#include "zempral/text_screen.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errors/raised_error.hpp"
#include "tests/support/headless.hpp"

namespace zempral {
namespace {

// A screen whose every row r starts with the letter 'a' + r - 1.
TextScreen labelledRows() {
  // One letter moves the cursor only to column 2, so rows 24 and 25 are labelled without a scroll.
  // The labels run from 'a' to 'y'.
  TextScreen screen;
  for (int row = 1; row <= TextScreen::rows; ++row) {
    screen.moveCursor(row, 1);
    screen.printText(std::string(1, static_cast<char>('a' + row - 1)));
  }
  return screen;
}

// Counted from 1, except that an expected column of 0 stands for a pending scroll.
struct Cursor {
  int row;
  int column;
};

// One print on a labelled screen. The place of the first 'x' is the one it has at the end, after
// any scrolls have carried it up.
struct PrintCase {
  const char* name;
  Cursor start;
  int length;    // characters printed, all 'x'
  bool lineEnd;  // an endLine after the print
  Cursor end;    // cursor afterwards
  int firstRow;  // where the first 'x' landed
  int firstColumn;
  int scrolls;  // rows moved up (row 1's label lost per scroll)
};

TEST(TextScreenPrint, CursorWrapAndScrollFollowTheLineRules) {
  // Two cases worked through: 80 characters on row 24 and a line end scroll twice, once for the
  // pending scroll and once for the line end, so the first 'x' ends on row 22. 100 characters from
  // the start of row 24 fill it, scroll once and put 20 more on the new row, which leaves the
  // cursor in column 21 and the first 'x' on row 23.
  const std::vector<PrintCase> cases = {
      {"fits in the row", {5, 1}, 10, false, {5, 11}, 5, 1, 0},
      {"wrap in advance from column 80", {23, 80}, 79, false, {24, 80}, 24, 1, 0},
      {"ends exactly in column 80", {10, 71}, 10, false, {11, 1}, 10, 71, 0},
      {"ends in column 80, then a line end", {10, 71}, 10, true, {12, 1}, 10, 71, 0},
      {"longer than a row: no wrap in advance", {3, 50}, 100, false, {4, 70}, 3, 50, 0},
      {"80 characters on row 24: scroll pending", {24, 1}, 80, false, {24, 0}, 24, 1, 0},
      {"pending scroll performed by a line end", {24, 1}, 80, true, {24, 1}, 22, 1, 2},
      {"line end on row 24", {24, 5}, 1, true, {24, 1}, 23, 5, 1},
      {"line end on row 25 lands on row 24", {25, 5}, 1, true, {24, 1}, 25, 5, 1},
      {"wrap in advance on row 24 scrolls", {24, 70}, 20, false, {24, 21}, 24, 1, 1},
      {"a long text runs on past row 24", {24, 1}, 100, false, {24, 21}, 23, 1, 1},
      {"to column 80 of row 25: scroll pending", {25, 71}, 10, false, {24, 0}, 25, 71, 0},
      {"wrap in advance on row 25 lands on row 24", {25, 71}, 20, false, {24, 21}, 24, 1, 1},
  };
  for (const auto& c : cases) {
    // A fresh screen for every case, so scrolls and labels do not carry over.
    TextScreen screen = labelledRows();
    screen.moveCursor(c.start.row, c.start.column);
    screen.printText(std::string(static_cast<std::size_t>(c.length), 'x'));
    if (c.lineEnd) screen.endLine();
    EXPECT_EQ(screen.cursorRow(), c.end.row) << c.name;
    EXPECT_EQ(screen.cursorColumn(), c.end.column) << c.name;
    EXPECT_EQ(screen.cell(c.firstRow, c.firstColumn).character, 'x') << c.name;
    // After n scrolls row 1 shows the label of the former row n + 1: two scrolls bring up 'c'.
    const char topLabel = static_cast<char>('a' + c.scrolls);
    EXPECT_EQ(screen.cell(1, 1).character, topLabel) << c.name;
    EXPECT_EQ(screen.cell(25, 1).character, 'y') << c.name << ": row 25 never moves";
  }
}

// The tenth 'x' fills column 80 and already moves the cursor to row 11, so the line end goes on to
// row 12. Row 11 is passed over and still holds just its label, 'k'.
TEST(TextScreenPrint, TextEndingInColumn80LeavesTheRowBetweenAlone) {
  TextScreen screen = labelledRows();
  screen.moveCursor(10, 71);
  screen.printText(std::string(10, 'x'));
  screen.endLine();
  EXPECT_EQ(rowText(screen, 11), "k" + std::string(79, ' '));
}

// One screen with a pending scroll is copied for each way of going on, so that a move, a print and
// an empty print all start from the same state.
TEST(TextScreenPrint, PendingScrollIsCancelledByAMoveOrPerformedByAPrint) {
  TextScreen pending;
  pending.moveCursor(1, 1);
  // A marker in row 1: the first scroll would push it off the screen.
  pending.printText("top");
  pending.moveCursor(24, 1);
  pending.printText(std::string(80, 'p'));
  ASSERT_TRUE(pending.scrollPending());

  TextScreen moved = pending;
  moved.moveCursor(5, 5);
  EXPECT_EQ(rowText(moved, 1).substr(0, 3), "top") << "no scroll after the move";
  EXPECT_EQ(moved.cursorRow(), 5);
  // A line end on row 5 does not scroll by itself, so a lost marker could only come from the old
  // pending scroll.
  moved.endLine();
  EXPECT_EQ(rowText(moved, 1).substr(0, 3), "top") << "the pending scroll is gone for good";

  TextScreen printed = pending;
  // The scroll comes before the byte is stored: the row of 'p' goes up to row 23 and the 'X' lands
  // at the start of the emptied row 24.
  printed.printText("X");
  EXPECT_EQ(rowText(printed, 1).substr(0, 3), "   ") << "rows moved up";
  EXPECT_EQ(rowText(printed, 23), std::string(80, 'p'));
  EXPECT_EQ(printed.cell(24, 1).character, 'X');
  EXPECT_EQ(printed.cursorColumn(), 2);

  TextScreen empty = pending;
  empty.printText("");
  EXPECT_TRUE(empty.scrollPending()) << "an empty text changes nothing";
  EXPECT_EQ(empty, pending);
}

// Several colours are set along the way, and only the one in force at the line end may show in the
// scrolled-in row.
TEST(TextScreenPrint, ScrolledInRowTakesTheAttributeCurrentAtTheScroll) {
  TextScreen screen;
  screen.setColour(7, 0);
  screen.moveCursor(24, 1);
  screen.printText(std::string(80, 'p'));
  screen.setColour(0, 7);
  // The move cancels the pending scroll, so no row is filled with the colours set just before.
  screen.moveCursor(25, 1);
  screen.setColour(15, 1);
  screen.printText("r");
  screen.moveCursor(24, 1);
  screen.printText(std::string(80, 'q'));
  screen.setColour(2, 4);
  // The full row 24 has left a scroll pending, so this scrolls twice. Each time row 24 is filled
  // with foreground 2 on background 4, which is 0x42.
  screen.endLine();
  EXPECT_EQ(screen.cell(24, 1), (Cell{' ', 0x42}));
  EXPECT_EQ(screen.cell(24, 80), (Cell{' ', 0x42}));
  EXPECT_EQ(screen.cell(25, 1), (Cell{'r', 0x1F})) << "row 25 keeps characters and colours";
}

TEST(TextScreenColour, AttributeRulesAndErrors) {
  // An error of 0 means that the call raised none; `attribute` is the one expected afterwards,
  // also when the call failed.
  struct Case {
    int startAttribute;
    std::optional<int> foreground;
    std::optional<int> background;
    int attribute;
    std::uint16_t error;
  };
  // The numbers follow from the bit layout: foreground 26 is 10 plus the blink bit 128, thus 138,
  // and foreground 7 on background 9 is 7 + (9 % 8) * 16 = 23.
  const std::vector<Case> cases = {
      {0x00, 7, 0, 7, 0},
      {0x00, 0, 7, 112, 0},
      {0x00, 26, 0, 138, 0},
      {0x00, 7, 9, 23, 0},
      {0x8A, 3, std::nullopt, 0x03, 0},  // the old blink bit does not survive
      {0x8A, std::nullopt, 4, 0xCA, 0},  // a background alone keeps blink and foreground
      {0x07, 32, 0, 0x07, errors::illegalCall},
      {0x07, -1, 0, 0x07, errors::illegalCall},
      {0x00, 7, 16, 0x07, errors::illegalCall},  // the foreground has taken effect
      {0x00, std::nullopt, -1, 0x00, errors::illegalCall},
  };
  for (const auto& c : cases) {
    TextScreen screen;
    // Takes the start attribute apart into arguments for setColour: 0x8A has the blink bit, so its
    // foreground is 10 + 16 = 26 and its background 0.
    const int blink = (c.startAttribute & 0x80) != 0 ? 16 : 0;
    screen.setColour((c.startAttribute & 0x0F) | blink, (c.startAttribute >> 4) & 7);
    ASSERT_EQ(screen.attribute(), c.startAttribute);
    // Kept to show that a colour change touches no cell already on the screen.
    const auto before = screen.state().cells;
    EXPECT_EQ(errorRaisedBy([&] { screen.setColour(c.foreground, c.background); }), c.error);
    EXPECT_EQ(screen.attribute(), c.attribute);
    EXPECT_EQ(screen.state().cells, before) << "no cell changes";
  }
}

TEST(TextScreenCursor, MovesAreCheckedBeforeAnythingChanges) {
  struct Case {
    std::optional<int> row;
    std::optional<int> column;
    Cursor end;
    std::uint16_t error;
  };
  // Each case starts from row 3, column 4, so a 3 or 4 in the expected place shows what was kept:
  // the part left out of a good move, or both parts of a refused one. In {5, 81} the row is valid
  // but must not be taken over.
  const std::vector<Case> cases = {
      {25, 80, {25, 80}, 0},
      {1, 1, {1, 1}, 0},
      {std::nullopt, 9, {3, 9}, 0},
      {7, std::nullopt, {7, 4}, 0},
      {0, 1, {3, 4}, errors::illegalCall},
      {26, 1, {3, 4}, errors::illegalCall},
      {1, 0, {3, 4}, errors::illegalCall},
      {1, 81, {3, 4}, errors::illegalCall},
      {26, 5, {3, 4}, errors::illegalCall},
      {5, 81, {3, 4}, errors::illegalCall},
  };
  for (const auto& c : cases) {
    TextScreen screen;
    screen.moveCursor(3, 4);
    EXPECT_EQ(errorRaisedBy([&] { screen.moveCursor(c.row, c.column); }), c.error);
    EXPECT_EQ(screen.cursorRow(), c.end.row);
    EXPECT_EQ(screen.cursorColumn(), c.end.column);
  }
}

// The reader's place is the marked one until the next output, else the
// cursor's; a colour change is no output.
TEST(TextScreenReader, AMarkHoldsUntilTheNextOutput) {
  struct Case {
    const char* name;
    std::function<void(TextScreen&)> after;
    TextScreen::Place place;
  };
  // The mark at (25, 24) lies far from the cursor at (3, 4), so each result tells which of the two
  // was used. Printing "ab" drops the mark and gives (3, 6). In the last case the cursor column is
  // 0, which is reported as column 80.
  const std::vector<Case> cases = {
      {"nothing", [](TextScreen&) {}, {25, 24}},
      {"a colour change", [](TextScreen& s) { s.setColour(2, 1); }, {25, 24}},
      {"an empty print", [](TextScreen& s) { s.printText(""); }, {25, 24}},
      {"a print", [](TextScreen& s) { s.printText("ab"); }, {3, 6}},
      {"a line end", [](TextScreen& s) { s.endLine(); }, {4, 1}},
      {"a cursor move", [](TextScreen& s) { s.moveCursor(9, 9); }, {9, 9}},
      {"a clear", [](TextScreen& s) { s.clearScreen(); }, {1, 1}},
      {"a pending scroll",
       [](TextScreen& s) {
         s.moveCursor(24, 1);
         s.printText(std::string(80, 'x'));
       },
       {24, 80}},
  };
  for (const auto& c : cases) {
    TextScreen screen;
    screen.moveCursor(3, 4);
    screen.markReaderPlace(25, 24);
    c.after(screen);
    EXPECT_EQ(screen.readerPlace(), c.place) << c.name;
  }
  TextScreen screen;
  screen.moveCursor(3, 4);
  screen.markReaderPlace(25, 24);
  // The mark is no part of the state, so the rebuilt screen falls back to the cursor.
  EXPECT_EQ(TextScreen::fromState(screen.state())->readerPlace(), (TextScreen::Place{3, 4}))
      << "the mark does not cross a hand-over";
  // One step outside each edge of the screen: above, below, left and right.
  for (const auto& place : std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    EXPECT_EQ(errorRaisedBy([&] { screen.markReaderPlace(place.first, place.second); }),
              errors::illegalCall);
  }
  EXPECT_EQ(screen.readerPlace(), (TextScreen::Place{25, 24})) << "a bad mark changes nothing";
}

TEST(TextScreenCharAt, ReadsTheCharacterNotTheColourAndMovesNothing) {
  TextScreen screen;
  screen.setColour(14, 1);
  screen.moveCursor(1, 40);
  // Byte 0xC9 is 201, above the range of a signed char, so the check below also shows that the
  // code comes back unsigned.
  screen.printText("\xC9");
  screen.moveCursor(24, 1);
  // Fills row 24 to leave a scroll pending; the reads that follow must neither perform nor cancel
  // it.
  screen.printText(std::string(80, 'p'));
  EXPECT_EQ(screen.charAt(1, 40), 201);
  EXPECT_TRUE(screen.scrollPending()) << "a pending scroll stays pending";
  for (const auto& cell : std::vector<std::pair<int, int>>{{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    EXPECT_EQ(errorRaisedBy([&] { (void)screen.charAt(cell.first, cell.second); }),
              errors::illegalCall);
  }
}

TEST(TextScreenModes, ClearAndModeSwitchBlankAsTheyShould) {
  TextScreen screen;
  // Foreground 0 on background 7 is attribute 7 * 16 = 112, which the cleared cells must carry.
  screen.setColour(0, 7);
  screen.moveCursor(24, 1);
  screen.printText(std::string(80, 'p'));
  // Called while a scroll is pending: the cursor goes to row 1, column 1, which also replaces the
  // column 0.
  screen.clearScreen();
  for (const Cell& cell : screen.state().cells) EXPECT_EQ(cell, (Cell{' ', 112}));
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1) << "a pending scroll is dropped";

  screen.setTextMode();  // the first switch blanks to attribute 7
  EXPECT_EQ(screen.cell(12, 40), (Cell{' ', 7}));
  EXPECT_EQ(screen.attribute(), 7);

  // Colour, cursor and text are all made different from a blanked screen, so that any blanking by
  // the second switch would show in the comparison.
  screen.setColour(0, 7);
  screen.moveCursor(5, 6);
  screen.printText("kept");
  const TextScreen before = screen;
  screen.setTextMode();
  EXPECT_EQ(screen, before) << "a second switch blanks nothing";

  // The start mode differs from the selected one, so this is a real switch and blanks once more.
  screen.restoreMode();
  EXPECT_EQ(screen.cell(5, 6), (Cell{' ', 7})) << "switching back blanks the screen";
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.mode(), DisplayMode::colourText);
}

// Each bad state is a valid one with a single field spoilt, so a refusal can only come from that
// field.
TEST(TextScreenState, HandedOverStateIsCheckedBeforeItIsTrusted) {
  TextScreen screen = labelledRows();
  const auto copy = TextScreen::fromState(screen.state());
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, screen);

  TextScreen::State offScreen = screen.state();
  offScreen.row = 26;
  EXPECT_FALSE(TextScreen::fromState(offScreen).has_value());
  // The row is made valid again, which leaves the column as the only fault.
  offScreen.row = 1;
  offScreen.column = 81;
  EXPECT_FALSE(TextScreen::fromState(offScreen).has_value());
  TextScreen::State badMode = screen.state();
  // A number past the highest mode that fromState accepts.
  badMode.mode = static_cast<DisplayMode>(7);
  EXPECT_FALSE(TextScreen::fromState(badMode).has_value());
}

}  // namespace
}  // namespace zempral
