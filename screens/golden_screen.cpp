// SPDX-License-Identifier: MIT
#include "screens/golden_screen.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "zempral/cp437.hpp"

namespace zempral::golden {

namespace {

// Turns golden files into screen cells and reports where a drawn screen departs from them. Loading
// first collects the 50 barred rows, then pairs character row r with attribute row 25 + r to fill
// the cells. The comparison works on cells and turns only differing rows back into glyphs and
// letters, so a report reads like the file. This table serves both directions, so its letters and
// its attributes must each stay unique.
constexpr std::array<std::pair<char, std::uint8_t>, 3> attributeLetters{{
    {'n', 7},
    {'r', 112},
    {'b', 138},
}};

// An unlisted letter throws, so a typing error in a golden file stops the load instead of showing
// up as a screen difference.
std::uint8_t attributeOf(char letter) {
  for (const auto& [known, attribute] : attributeLetters) {
    if (known == letter) return attribute;
  }
  throw std::runtime_error(std::string("unknown attribute letter '") + letter + "'");
}

// Unlike attributeOf this doesn't throw, because a faulty drawing may hold any attribute and the
// report must still be printed.
char letterOf(std::uint8_t attribute) {
  for (const auto& [letter, known] : attributeLetters) {
    if (known == attribute) return letter;
  }
  return '?';  // an attribute no screen of the system uses
}

// Rows and columns count from 1, as on the console: row 2, column 1 gives 80, and row 25, column
// 80 gives 1999, the last cell.
std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>((row - 1) * TextScreen::columns + (column - 1));
}

// The part of every "|...|" line between its first and last bar.
std::vector<std::string> barredLines(std::string_view name) {
  const std::string path = std::string(ZEMPRAL_GOLDEN_DIR) + "/" + std::string(name) + ".golden";
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line.front() == '#') continue;
    // The size test rejects a lone "|", which is its own first and last bar; without it, size() -
    // 2 below would wrap around. Anything after the closing bar, even a blank or a carriage
    // return, is refused too.
    if (line.front() != '|' || line.size() < 2 || line.back() != '|') {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
      throw std::runtime_error(path + ": a screen row must stand between bars: " + line);
    }
    lines.push_back(line.substr(1, line.size() - 2));
  }
  // Comments and empty lines are already dropped, so this counts screen rows alone. load relies on
  // it when it indexes the lines without a check.
  if (lines.size() != 2 * TextScreen::rows) {
    throw std::runtime_error(path + ": expected 25 character rows and 25 attribute rows");
  }
  return lines;
}

void checkWidth(std::size_t width, int row, std::string_view what) {
  if (width != TextScreen::columns) {
    throw std::runtime_error(std::string(what) + " row " + std::to_string(row) + " has " +
                             std::to_string(width) + " columns");
  }
}

std::string glyphRow(const TextScreen::Cells& cells, int row) {
  std::string out;
  for (int column = 1; column <= TextScreen::columns; ++column) {
    cp437::appendUtf8(out, cp437::glyphs[cells[indexOf(row, column)].character]);
  }
  return out;
}

std::string letterRow(const TextScreen::Cells& cells, int row) {
  std::string out;
  for (int column = 1; column <= TextScreen::columns; ++column) {
    out.push_back(letterOf(cells[indexOf(row, column)].attribute));
  }
  return out;
}

}  // namespace

TextScreen::Cells load(std::string_view name) {
  const std::vector<std::string> lines = barredLines(name);
  TextScreen::Cells cells{};
  for (int row = 1; row <= TextScreen::rows; ++row) {
    const std::string characters = cp437::fromUtf8(lines[static_cast<std::size_t>(row - 1)]);
    const std::string& letters = lines[static_cast<std::size_t>(TextScreen::rows + row - 1)];
    // Measured after the conversion to code page 437, where a glyph is one byte; in UTF-8 a frame
    // character takes three. Both checks must come before the loop, which reads 80 entries of each
    // string unchecked.
    checkWidth(characters.size(), row, "character");
    checkWidth(letters.size(), row, "attribute");
    for (int column = 1; column <= TextScreen::columns; ++column) {
      const auto at = static_cast<std::size_t>(column - 1);
      cells[indexOf(row, column)] = {static_cast<std::uint8_t>(characters[at]),
                                     attributeOf(letters[at])};
    }
  }
  return cells;
}

TextScreen::Cells cellsOf(const TextScreen& screen) {
  return screen.state().cells;
}

std::string differences(const TextScreen::Cells& expected, const TextScreen& actual) {
  const TextScreen::Cells& cells = actual.state().cells;
  std::string report;
  for (int row = 1; row <= TextScreen::rows; ++row) {
    const auto first = static_cast<std::ptrdiff_t>(indexOf(row, 1));
    // Character and attribute are both compared, so a row with the right text in the wrong colour
    // is reported as well.
    if (!std::equal(expected.begin() + first, expected.begin() + first + TextScreen::columns,
                    cells.begin() + first)) {
      // Row 7 becomes " 7", which keeps the opening bars of the expected and actual lines under
      // each other.
      const std::string number = std::string(row < 10 ? " " : "").append(std::to_string(row));
      report += "row " + number + " expected |" + glyphRow(expected, row) + "|  |" +
                letterRow(expected, row) + "|\n";
      report += "       actual   |" + glyphRow(cells, row) + "|  |" + letterRow(cells, row) + "|\n";
    }
  }
  return report;
}

}  // namespace zempral::golden
