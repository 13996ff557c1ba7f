// SPDX-License-Identifier: MIT
// The text screen: 25 rows by 80 columns of cells, each a code page 437
// character and an attribute byte (bits 0-3 foreground, 4-6 background,
// 7 blink), with the cursor and the current attribute. Rows and columns count
// from 1 at the top left; cursor column 0 means that a scroll is pending (the
// row is then 24). Only rows 1 to 24 scroll; row 25 never moves.
//
// A plain value with no input or output: the terminal only renders it. A
// module reads it through console.screen(); the screen a module leaves is
// the one the next module starts with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "zempral/run_time_error.hpp"

namespace zempral {

class Text;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;

  friend constexpr bool operator==(Cell, Cell) = default;
};

// The display modes a terminal build models: the one the console found at
// start, and the text mode that setTextMode selects.
enum class DisplayMode : std::uint8_t { colourText = 0, selectedText = 1 };

class TextScreen {
 public:
  static constexpr int rows = 25;
  static constexpr int columns = 80;
  static constexpr int scrollRows = 24;
  using Cells = std::array<Cell, static_cast<std::size_t>(rows* columns)>;

  // Every cell a blank in attribute 7, as the program holds it: a new screen
  // is copied from it instead of being filled cell by cell.
  static constexpr Cells blankCells = [] {
    Cells cells;
    cells.fill(Cell{});
    return cells;
  }();

  // Everything the screen is, for handing it to the next module.
  struct State {
    Cells cells = blankCells;
    int row = 1;
    int column = 1;
    std::uint8_t attribute = 7;
    DisplayMode mode = DisplayMode::colourText;
    DisplayMode startMode = DisplayMode::colourText;

    friend bool operator==(const State&, const State&) = default;
  };

  // A fresh process: blanks in attribute 7, cursor at row 1, column 1.
  TextScreen() = default;
  // A screen handed over by another module; nullopt when `state` is not a
  // valid screen (cursor off the screen, an unknown display mode).
  [[nodiscard]] static std::optional<TextScreen> fromState(const State& state);

  void setTextMode();
  void clearScreen();
  // Foreground 0-31 (16 and above blink), background 0-15 (8-15 act as
  // 0-7); a value left out keeps its part. Error 5 for a bad value; a good
  // foreground given with a bad background has already taken effect.
  void setColour(std::optional<int> foreground, std::optional<int> background,
                 const CallSite& site = CallSite::current());
  // Row 1-25, column 1-80, each may be left out; error 5 and no move for a
  // bad value. A given column ends a pending scroll without performing it.
  void moveCursor(std::optional<int> row, std::optional<int> column,
                  const CallSite& site = CallSite::current());
  void printText(std::string_view bytes);
  void printText(const Text& text);
  void endLine();
  // Where a reader (a screen reader, a Braille display) should look: a
  // place a screen marks after drawing (the prompt it waits on, the entry
  // it highlights), row 1-25 and column 1-80, error 5 off the screen. The
  // mark changes nothing drawn and holds until the next clear, cursor move,
  // print or line end; it does not cross a hand-over.
  struct Place {
    int row = 1;
    int column = 1;
    friend constexpr bool operator==(Place, Place) = default;
  };
  void markReaderPlace(int row, int column, const CallSite& site = CallSite::current());
  // The marked place, else the cursor's (a pending scroll: the end of its
  // row).
  [[nodiscard]] Place readerPlace() const noexcept;

  // The character shown at row, column; error 5 off the screen.
  [[nodiscard]] std::uint8_t charAt(int row, int column,
                                    const CallSite& site = CallSite::current()) const;
  // Program end: back to the start mode; a mode switch blanks the screen in
  // attribute 7 and homes the cursor.
  void restoreMode();

  // The cell at row, column (1-based, unchecked beyond an assertion).
  [[nodiscard]] const Cell& cell(int row, int column) const;
  [[nodiscard]] int cursorRow() const noexcept { return state_.row; }
  [[nodiscard]] int cursorColumn() const noexcept { return state_.column; }
  [[nodiscard]] bool scrollPending() const noexcept { return state_.column == 0; }
  [[nodiscard]] std::uint8_t attribute() const noexcept { return state_.attribute; }
  [[nodiscard]] DisplayMode mode() const noexcept { return state_.mode; }
  [[nodiscard]] const State& state() const noexcept { return state_; }

  friend bool operator==(const TextScreen&, const TextScreen&) = default;

 private:
  Cell& cellAt(int row, int column);
  void blank(std::uint8_t attribute);
  void scroll();
  void put(std::uint8_t character, bool more);

  State state_{};
  std::optional<Place> readerMark_;
};

}  // namespace zempral
