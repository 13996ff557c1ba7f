// SPDX-License-Identifier: MIT
#include "screens/title_picture.hpp"

#include <optional>
#include <vector>

#include "zempral/cp437.hpp"

namespace zempral {

namespace {

// Characters given by code. 27 and 26 are the PC's arrow glyphs, printed
// like any other character.
constexpr int mastTop = 216;    // ╪
constexpr int leftArrow = 27;   // ←
constexpr int mastCross = 197;  // ┼
constexpr int rightArrow = 26;  // →
constexpr int ground = 178;     // ▓

struct Position {
  int row;
  int column;
};

// One print of the picture: an optional cursor move before it, the text, and
// whether a line end follows.
struct Print {
  std::optional<Position> moveTo;
  Text text;
  bool lineEnd;
};

template <typename... Rest>
Text joinAll(const Text& first, const Rest&... rest) {
  Text joined = first;
  ((joined = join(joined, rest)), ...);
  return joined;
}

// Rows 1 to 6 are a left part printed from column 1 and one or two parts
// placed by cursor moves; each placed part begins on the last, blank
// character of the part before it. Column 46 of row 6 is skipped. Rows 7 to
// 23 are printed whole, each starting where the line end above left the
// cursor. The ground strip has no cursor move: its 79 characters do not fit
// in column 80 of row 23, so the print wraps in advance to row 24, column 1.
// No print reaches column 80 and nothing is printed on row 25, so nothing
// scrolls.
std::vector<Print> pictureSteps() {
  const Text blank = textOf(cp437::fixed(" "));
  const auto blanks = [&blank](int count) { return repeatFirst(count, blank); };
  // clang-format off
  return {
      {{}, joinAll(blanks(14), charFrom(mastTop), blanks(38), textOf(cp437::fixed("(≈≈≈ ≈≈ (≈≈≈ ≈)"))), true},  // 1
      {Position{1, 69}, blanks(11), true},  // 2
      {{}, joinAll(blanks(13), charFrom(leftArrow), charFrom(mastCross), charFrom(rightArrow),
                   blanks(30), textOf(cp437::fixed("(≈≈ ≈≈≈ ≈≈ (≈≈≈ ≈≈≈ (≈ ≈≈)       "))), true},  // 3
      {{}, textOf(cp437::fixed("             /▒\\                           ")), true},  // 4
      {Position{3, 43}, textOf(cp437::fixed("(≈ ≈≈≈  (≈≈ ≈ ≈≈ ≈≈ (≈≈ ≈≈ ≈ ≈≈ ≈≈≈) ")), true},  // 5
      {{}, textOf(cp437::fixed("           ⌠▒⌠▒⌠▒⌠                       ")), true},  // 6
      {Position{4, 41}, textOf(cp437::fixed("(≈ ≈≈ (≈≈≈ ≈ ≈≈≈ (≈≈ ≈ ≈≈≈ ≈)")), true},  // 7
      {Position{4, 70}, blanks(10), true},  // 8
      {{}, textOf(cp437::fixed("          ⌠▒⌠▒⌠▒⌠▒⌠                     ")), true},  // 9
      {Position{5, 40}, textOf(cp437::fixed("(≈ ≈≈ ≈ (≈≈ ≈ (≈≈≈)")), true},  // 10
      {Position{5, 59}, blanks(21), true},  // 11
      {{}, textOf(cp437::fixed("         ⌠▒⌠▒⌠▒⌠▒⌠▒⌠                      ")), true},  // 12
      {Position{6, 42}, textOf(cp437::fixed("(≈≈)")), true},  // 13
      {Position{6, 47}, blanks(33), true},  // 14
      {{}, textOf(cp437::fixed("        ⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠                   ┌─┬──┐                                 ")), true},  // 15
      {{}, textOf(cp437::fixed("       ⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠           ▄▄▄▄▄▄▄├─┴┬─┤▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄         ")), true},  // 16
      {{}, textOf(cp437::fixed("      ⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠         ░⌡░⌡░⌡░⌡├─┬┴─┤░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░        ")), true},  // 17
      {{}, textOf(cp437::fixed("     ⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠▒⌠       ░⌡░⌡░⌡░⌡░├─┴┬─┤⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░       ")), true},  // 18
      {{}, textOf(cp437::fixed("    O≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡O     ░⌡░⌡░⌡░⌡░⌡└──┴─┘░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░      ")), true},  // 19
      {{}, textOf(cp437::fixed("     │░░░░│░░░░│░░░░│░░│     ░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░⌡░     ")), true},  // 20
      {{}, textOf(cp437::fixed("     │░░╔═════╦═════╗░░│    O≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡≡O    ")), true},  // 21
      {{}, textOf(cp437::fixed("     │░░║     ║     ║░░│     │ █████████████ █████████████ █████████████ │     ")), true},  // 22
      {{}, textOf(cp437::fixed("     │░░║     ║     ║░░│     │ ███╔══╦══╗███ ██╔═══════╗██ ███╔══╦══╗███ │     ")), true},  // 23
      {{}, textOf(cp437::fixed("     │░░║     ║     ║░░│     │ ███║  ║  ║███ ██║┌──┬──┐║██ ███║  ║  ║███ │     ")), true},  // 24
      {{}, textOf(cp437::fixed("     │░░╚═════╩═════╝░░│     │ ███╚══╩══╝███ ██║│  │  │║██ ███╚══╩══╝███ │     ")), true},  // 25
      {{}, textOf(cp437::fixed("     │░░░░│░░░░│░░░░│░░│█████│ █████████████ ██║└──┴──┘║██ █████████████ │     ")), true},  // 26
      {{}, textOf(cp437::fixed("  ▓  │░░░░│░░░░│░░░░│░░│▒▒▒▒▒│               ██║      Θ║██               │     ")), true},  // 27
      {{}, textOf(cp437::fixed("▓▓▓▓ │░░░░│░░░░│░░░░│░░│▒▒▒▒▒│ ██████ ██████ ██║╔═════╗║██ ██████ ██████ │ ▓▓  ")), true},  // 28
      {{}, textOf(cp437::fixed("▓▓▓▓▓│░░░░│░░░░│░░░░│░░│▒▒▒▒▒│ ██████ ██████ ██║║     ║║██ ██████ ██████ │ ▓▓▓▓")), true},  // 29
      {{}, textOf(cp437::fixed("▓▓▓▓▓│░░░░│░░░░│░░░░│░░│▒▒▒▒▒│ ██████ ██████ ██║╚═════╝║██ ██████ ██████ │▓▓▓▓▓")), true},  // 30
      {{}, textOf(cp437::fixed("▓▓▓▓▓└────┴────┴────┴──┘▒▒▒▒▒└─────────────────╚═══════╝─────────────────┘▓▓▓▓▓")), false},  // 31
      {{}, repeatFirst(79, charFrom(ground)), false},  // 32
  };
  // clang-format on
}

}  // namespace

void TitlePicture(Console& console) {
  console.clearScreen();
  console.setTextMode();
  console.setColour(7, 0);
  for (const Print& print : pictureSteps()) {
    if (print.moveTo) console.moveCursor(print.moveTo->row, print.moveTo->column);
    console.printText(print.text);
    if (print.lineEnd) console.endLine();
  }
}

}  // namespace zempral
