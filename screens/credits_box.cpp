// SPDX-License-Identifier: MIT
#include "screens/credits_box.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "screens/box.hpp"

namespace zempral {

namespace {

constexpr int topRow = 12;
constexpr int leftColumn = 5;
constexpr int innerWidth = 19;

// The rows of the box from top to bottom: a frame row, or a text of 19
// characters between the side frames.
enum class RowKind { top, rule, bottom, text };

struct BoxRow {
  RowKind kind;
  std::string_view text;
};

constexpr std::array<BoxRow, 13> boxRows{{
    {RowKind::top, ""},
    {RowKind::text, "      ZEMPRAL      "},
    {RowKind::text, "   Version 1.4D    "},
    {RowKind::rule, ""},
    {RowKind::text, "  Programmierung:  "},
    {RowKind::text, " Das ZEMPRAL-Team  "},
    {RowKind::rule, ""},
    {RowKind::text, " Programm Testing: "},
    {RowKind::text, "  Die Beta-Tester  "},
    {RowKind::rule, ""},
    {RowKind::text, "  Copyright 1994   "},
    {RowKind::text, "     QUINTARELL    "},
    {RowKind::bottom, ""},
}};

Text rowText(const BoxRow& row) {
  switch (row.kind) {
    case RowKind::top:
      return box::framed(box::topLeft, repeatCode(innerWidth, box::doubleLine), box::topRight);
    case RowKind::rule:
      return box::framed(box::ruleLeft, repeatCode(innerWidth, box::singleLine), box::ruleRight);
    case RowKind::bottom:
      return box::framed(box::bottomLeft, repeatCode(innerWidth, box::doubleLine),
                         box::bottomRight);
    case RowKind::text:
      break;
  }
  return box::framed(box::side, textOf(row.text), box::side);
}

}  // namespace

void CreditsBox(Console& console) {
  // The title picture stands alone for a moment; keys typed meanwhile stay
  // queued for the menu.
  console.delaySeconds(1.5);
  console.moveCursor(topRow, leftColumn);
  console.setColour(0, 7);
  // Every row is placed by its own cursor move; the line ends only move the
  // cursor down, and none follows the bottom row, so nothing scrolls.
  for (std::size_t i = 0; i < boxRows.size(); ++i) {
    const int row = topRow + static_cast<int>(i);
    if (i > 0) console.moveCursor(row, leftColumn);
    console.printText(rowText(boxRows[i]));
    if (i + 1 < boxRows.size()) console.endLine();
  }
}

}  // namespace zempral
