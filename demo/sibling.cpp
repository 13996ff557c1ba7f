// SPDX-License-Identifier: MIT
#include "demo/sibling.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <string>

namespace zempral::demo {

namespace {

// Draws one screen with the common block, reads a replacement for commonText1 and chains to the
// launcher. runSibling sets the order: the error handler is in place before anything is drawn, and
// the new text is stored in the context's block before the chain, since that block is what the
// next module receives. Colours stay set on the console between calls, so each helper that changes
// them goes back to white on blue.
constexpr int white = 15;
constexpr int grey = 7;
constexpr int yellow = 14;
constexpr int blue = 1;
constexpr int black = 0;
constexpr int labelColumn = 3;
constexpr int valueColumn = 20;
constexpr int shownLength = 58;  // characters of a text shown on its row
constexpr int inputRow = 15;

void printAt(Console& console, int row, int column, const Text& text) {
  console.moveCursor(row, column);
  console.printText(text);
}

// A text value as the row shows it: its characters, cut to fit.
Text shown(const Text& text) {
  const Text quoted = join(join(Text("\""), leftPart(text, shownLength)), Text("\""));
  // A text of 58 characters stands alone in its quotes; one of 59 loses its last character and
  // gets the dots after the closing quote.
  return text.length() > shownLength ? join(quoted, Text("...")) : quoted;
}

Text hexBytes(const std::array<std::uint8_t, 4>& bytes) {
  std::string out;
  for (const auto byte : bytes) {
    // Two digits, a blank and the ending zero fill the four chars exactly: 10 becomes "0A ".
    std::array<char, 4> hex{};
    std::snprintf(hex.data(), hex.size(), "%02X ", byte);
    out += hex.data();
  }
  return Text(out);
}

Text numberText(float value) {
  std::array<char, 48> text{};
  // 1.0F gives "1  (Bytes 3F800000)"; the bits tell apart values that %g rounds to the same six
  // digits.
  std::snprintf(text.data(), text.size(), "%g  (Bytes %08X)", static_cast<double>(value),
                std::bit_cast<std::uint32_t>(value));
  return Text(text.data());
}

void drawFrame(Console& console, std::string_view title) {
  console.setColour(white, blue);
  console.clearScreen();
  console.setColour(blue, grey);
  // Blanks across the whole row paint the title bar grey before the title goes on top.
  printAt(console, 1, 1, spaces(TextScreen::columns));
  printAt(console, 1, 3, textOf(title));
  console.setColour(white, blue);
}

void drawReceived(Console& console, const CommonBlock& common) {
  printAt(console, 3, labelColumn, textOf("Vom Starter übergeben (gemeinsamer Block):"));
  const std::array<std::pair<const char*, Text>, 4> rows{{
      {"introDone", numberText(common.introDone)},
      {"commonNumber2", hexBytes(common.commonNumber2)},
      {"commonText1", shown(common.commonText1)},
      {"commonText2", shown(common.commonText2)},
  }};
  // Four rows, two apart, land on 5, 7, 9 and 11, above the prompt on row 14.
  int row = 5;
  for (const auto& [label, value] : rows) {
    console.setColour(yellow, blue);
    printAt(console, row, labelColumn, Text(label));
    console.setColour(white, blue);
    printAt(console, row, valueColumn, value);
    row += 2;
  }
}

// Lets the user edit `text` on the input row: printable keys append,
// Backspace deletes, Enter takes the text, Escape keeps the old one.
Text editLine(Console& console, const Text& old) {
  std::string typed(old.bytes().substr(0, shownLength));
  for (;;) {
    console.setColour(black, grey);
    // The blanks fill the field to 59 cells on every pass, so that a deleted character and the old
    // "_" are overwritten.
    printAt(console, inputRow, labelColumn,
            leftPart(Text(typed + "_" + std::string(shownLength, ' ')), shownLength + 1));
    console.setColour(white, blue);
    const Text key = console.readKeys(1);
    // An extended key arrives as 0 and matches none of the tests below, so it is ignored.
    // Unsigned, because codes from 128 up, such as 132 for ä, would be negative in a signed char
    // and fail the test for 32.
    const auto code = static_cast<std::uint8_t>(key.bytes()[0]);
    if (code == 13) return Text(typed);
    // Gives back the whole old text, not the copy cut to 58 bytes.
    if (code == 27) return old;
    if (code == 8 && !typed.empty()) typed.pop_back();
    if (code >= 32 && typed.size() < static_cast<std::size_t>(shownLength)) {
      typed.push_back(static_cast<char>(code));
    }
  }
}

}  // namespace

void runSibling(ModuleContext& context, std::string_view title) {
  Console& console = context.console();
  context.run([&] {
    context.startProgram();
    context.setErrorHandler([&] {
      console.setColour(white, blue);
      printAt(console, 22, labelColumn,
              textOf("Der Starter ließ sich nicht aufrufen (Fehler " +
                     std::to_string(context.errorNumber()) + "). Eine Taste beendet."));
      (void)console.readKeys(1);
      context.endProgram();
    });
    drawFrame(console, title);
    drawReceived(console, context.common());
    printAt(console, inputRow - 1, labelColumn,
            textOf("Neuer commonText1 (Enter übernimmt, Esc lässt ihn, wie er ist):"));
    context.common().commonText1 = editLine(console, context.common().commonText1);
    drawReceived(console, context.common());
    printAt(console, 22, labelColumn,
            textOf("Eine beliebige Taste führt zurück zum Starter ZEMPRAL."));
    (void)console.readKeys(1);
    context.chainTo(Text(launcherModule));
  });
}

}  // namespace zempral::demo
