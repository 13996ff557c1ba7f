// SPDX-License-Identifier: MIT
#include "zempral/text_screen.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "zempral/text.hpp"

namespace zempral {

namespace {

// Rows and columns count from 1, so row 2, column 1 of 80 columns is index 80. Nothing is checked
// here; a caller must not pass the column 0 of a pending scroll.
constexpr std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>((row - 1) * TextScreen::columns + (column - 1));
}

constexpr bool onScreen(int row, int column) {
  return row >= 1 && row <= TextScreen::rows && column >= 1 && column <= TextScreen::columns;
}

// Stores `bytes` with `attribute` into the cells from `at` on. Where a
// cell's two bytes lie in memory as a little-endian number of the code and
// the attribute, four cells are made and stored as one number.
void storeRun(Cell* at, std::string_view bytes, std::uint8_t attribute) {
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The product repeats the attribute in the upper byte of each 16-bit cell: 0x1F becomes
    // 0x1F001F001F001F00.
    const std::uint64_t attributes = 0x0100010001000100ULL * attribute;
    for (; k + 4 <= bytes.size(); k += 4) {
      std::uint32_t codes = 0;
      std::memcpy(&codes, bytes.data() + k, sizeof codes);
      // Moves each code into the lower byte of its own cell: "abcd", read as 0x64636261, becomes
      // 0x0064006300620061.
      const std::uint64_t spread = (codes & 0xFFULL) | ((codes & 0xFF00ULL) << 8) |
                                   ((codes & 0xFF0000ULL) << 16) | ((codes & 0xFF000000ULL) << 24);
      const auto cells = std::bit_cast<std::array<Cell, 4>>(spread | attributes);
      std::copy(cells.begin(), cells.end(), at + k);
    }
  }
  // The last one to three cells, or the whole run on a machine that is not little-endian.
  for (; k < bytes.size(); ++k) at[k] = Cell{static_cast<std::uint8_t>(bytes[k]), attribute};
}

}  // namespace

std::optional<TextScreen> TextScreen::fromState(const State& state) {
  // Column 0 is no cell but the sign of a scroll still to be done, so it is accepted beside the
  // real positions.
  const bool pending = state.column == 0 && state.row >= 1 && state.row <= rows;
  if (!pending && !onScreen(state.row, state.column)) return std::nullopt;
  if (state.mode > DisplayMode::selectedText || state.startMode > DisplayMode::selectedText) {
    return std::nullopt;
  }
  TextScreen screen;
  // The reader's mark is not part of the state; the new screen starts without one.
  screen.state_ = state;
  return screen;
}

const Cell& TextScreen::cell(int row, int column) const {
  assert(onScreen(row, column));
  return state_.cells[indexOf(row, column)];
}

Cell& TextScreen::cellAt(int row, int column) {
  return state_.cells[indexOf(row, column)];
}

void TextScreen::blank(std::uint8_t attribute) {
  state_.cells.fill(Cell{' ', attribute});
}

void TextScreen::setTextMode() {
  // Only a real change of mode blanks the screen; a repeated call leaves cells, colours and cursor
  // alone.
  if (state_.mode != DisplayMode::selectedText) {
    readerMark_.reset();
    state_.mode = DisplayMode::selectedText;
    blank(7);
    state_.attribute = 7;
    state_.row = 1;
    state_.column = 1;
  }
}

void TextScreen::restoreMode() {
  if (state_.mode != state_.startMode) {
    readerMark_.reset();
    state_.mode = state_.startMode;
    blank(7);
    state_.attribute = 7;
    state_.row = 1;
    state_.column = 1;
  }
}

void TextScreen::clearScreen() {
  readerMark_.reset();
  // Blanks all rows, the last included, in the current attribute, where a mode switch uses 7.
  blank(state_.attribute);
  state_.row = 1;
  state_.column = 1;
}

void TextScreen::setColour(std::optional<int> foreground, std::optional<int> background,
                           const CallSite& site) {
  if (foreground) {
    // The foreground is stored before the background is checked, so a bad background still leaves
    // the new foreground in effect.
    if (*foreground < 0 || *foreground > 31) raiseError(errors::illegalCall, site);
    // Colours from 16 on are the blinking ones: 26 gives 26 % 16 = 10 with bit 0x80, together 0x8A
    // on a black background.
    const int blink = *foreground >= 16 ? 0x80 : 0;
    state_.attribute =
        static_cast<std::uint8_t>((state_.attribute & 0x70) | (*foreground % 16) | blink);
  }
  if (background) {
    if (*background < 0 || *background > 15) raiseError(errors::illegalCall, site);
    // Only three bits hold the background, so 9 counts as 1. The mask 0x8F keeps blink and
    // foreground.
    state_.attribute =
        static_cast<std::uint8_t>((state_.attribute & 0x8F) | ((*background % 8) << 4));
  }
}

void TextScreen::moveCursor(std::optional<int> row, std::optional<int> column,
                            const CallSite& site) {
  // Both values are checked before either is stored, so a refused move changes nothing.
  if (row && (*row < 1 || *row > rows)) raiseError(errors::illegalCall, site);
  if (column && (*column < 1 || *column > columns)) raiseError(errors::illegalCall, site);
  readerMark_.reset();
  if (row) state_.row = *row;
  // A column given here replaces the 0 of a pending scroll and so cancels it.
  if (column) state_.column = *column;
}

void TextScreen::markReaderPlace(int row, int column, const CallSite& site) {
  if (!onScreen(row, column)) raiseError(errors::illegalCall, site);
  readerMark_ = Place{row, column};
}

TextScreen::Place TextScreen::readerPlace() const noexcept {
  if (readerMark_) return *readerMark_;
  // The cursor column is 0 while a scroll is pending; the reader is told the row's last column
  // instead.
  if (scrollPending()) return {state_.row, columns};
  return {state_.row, state_.column};
}

std::uint8_t TextScreen::charAt(int row, int column, const CallSite& site) const {
  if (!onScreen(row, column)) raiseError(errors::illegalCall, site);
  return cell(row, column).character;
}

void TextScreen::scroll() {
  const auto rowLength = static_cast<std::ptrdiff_t>(columns);
  auto first = state_.cells.begin();
  // Moves rows 2 to scrollRows up by one; rows below scrollRows stay. The ranges overlap, which a
  // forward copy allows because the target lies before the source.
  std::copy(first + rowLength, first + scrollRows * rowLength, first);
  std::fill(first + (scrollRows - 1) * rowLength, first + scrollRows * rowLength,
            Cell{' ', state_.attribute});
  state_.row = scrollRows;
  state_.column = 1;
}

void TextScreen::endLine() {
  readerMark_.reset();
  // A pending scroll leaves the cursor on scrollRows, so the test below scrolls once more: a line
  // end after a full row 24 moves the rows up twice.
  if (scrollPending()) scroll();
  if (state_.row >= scrollRows) {
    scroll();
  } else {
    ++state_.row;
    state_.column = 1;
  }
}

// Stores one byte at the cursor and advances it; `more` tells whether
// further bytes of the same text follow.
void TextScreen::put(std::uint8_t character, bool more) {
  cellAt(state_.row, state_.column) = Cell{character, state_.attribute};
  if (++state_.column <= columns) return;
  if (state_.row < scrollRows) {
    ++state_.row;
    state_.column = 1;
  } else if (more) {
    // Further bytes need a cell now, so the scroll cannot wait.
    scroll();
  } else {
    // The last byte of a text leaves the scroll pending, with the cursor on scrollRows even when
    // the byte was stored in the row below.
    state_.row = scrollRows;
    state_.column = 0;
  }
}

void TextScreen::printText(std::string_view bytes) {
  const auto n = static_cast<int>(bytes.size());
  if (n == 0) return;
  readerMark_.reset();
  // A text that does not fit in the rest of the row but would fit in a whole one starts on a new
  // line: 79 bytes at column 80 do, 100 bytes at column 50 run on instead. With a pending scroll
  // the column is 0, so this never holds and the scroll below makes the room.
  if (state_.column + n - 1 > columns && n <= columns) endLine();
  if (scrollPending()) scroll();
  const std::uint8_t attribute = state_.attribute;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // The bytes that fit before the row's last cell are stored at once; the
    // one that reaches it goes through put, which ends the row.
    const auto room = static_cast<std::size_t>(columns - state_.column);
    // Ten bytes from column 71 have room 9: nine are stored at once and the tenth goes through
    // put.
    const std::size_t run = std::min(room, bytes.size() - i);
    storeRun(&cellAt(state_.row, state_.column), bytes.substr(i, run), attribute);
    state_.column += static_cast<int>(run);
    i += run;
    // Bytes left over mean that the run used all the room, so the cursor stands on the row's last
    // cell.
    if (i < bytes.size()) {
      put(static_cast<std::uint8_t>(bytes[i]), i + 1 < bytes.size());
      ++i;
    }
  }
}

void TextScreen::printText(const Text& text) {
  printText(text.bytes());
}

}  // namespace zempral
