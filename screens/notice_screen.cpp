// SPDX-License-Identifier: MIT
#include "screens/notice_screen.hpp"

#include <array>
#include <string_view>

#include "screens/box.hpp"

namespace zempral {

namespace {

// Columns 2 to 78, between the two side frames.
constexpr int innerWidth = 77;

// One text row of the box: `indent` blanks, the words, blanks up to column 78.
struct BoxLine {
  int indent;
  std::string_view words;
};

// The address block, rows 2 to 4.
constexpr std::array<BoxLine, 3> addressBlock{{
    {18, "QUINTARELL Spiele-Software, Abt. Vertrieb"},
    {18, "Beispielstraße 123  ·  D-12345 Musterstadt"},
    {1, "Bundesrepublik Deutschland  ·  Telefon (01234) 55 55 55  ·  Mo-Fr 10-17 Uhr"},
}};

// Rows 6 to 22: the four paragraphs of the notice between blank rows.
constexpr std::array<std::string_view, 17> noticeRows{{
    "",
    "ZEMPRAL ist Shareware. Sie können es 30 Tage lang kostenlos testen.",
    "",
    "Sie dürfen das Programm beliebig kopieren und an andere weitergeben, sofern",
    "alle Dateien vollständig und unverändert bleiben und Sie dafür nicht mehr",
    "als 5,- DM verlangen.",
    "",
    "Wenn Sie ZEMPRAL nach der Testzeit weiter benutzen möchten, lassen Sie sich",
    "bitte registrieren. Die Registrierungsgebühr beträgt 30,00 DM. Sie erhalten",
    "dafür die neueste Version, ein gedrucktes Handbuch und die Nachricht über",
    "jedes neue Modul. Senden Sie uns bitte einen Verrechnungsscheck mit Ihrer",
    "vollständigen Anschrift. Vielen Dank für Ihre faire Unterstützung!",
    "",
    "Die Benutzung des Programms erfolgt auf eigene Gefahr. QUINTARELL übernimmt",
    "keine Haftung für Schäden, die durch seine Benutzung entstehen. Für Ihre",
    "Anregungen, Wünsche und Fehlerberichte sind wir Ihnen jederzeit dankbar.",
    "",
}};

constexpr auto furtherInformation =
    cp437::fixed(" FÜR WEITERE AUSKUNFT machen Sie bitte Menüwahl ");
constexpr auto informationEntry = cp437::fixed("Shareware-Meldung & Auskunft");
constexpr auto keyPrompt = cp437::fixed(" Weiter mit einer beliebigen Taste ");
constexpr int promptColumn = 23;  // on row 25, where the prompt's leading blank stands

// The rows' words in code page 437, converted when the program is compiled.
struct BoxCodes {
  int indent;
  cp437::Fixed<innerWidth> words;
};

template <std::size_t count>
consteval std::array<BoxCodes, count> codesOf(const std::array<BoxLine, count>& lines) {
  std::array<BoxCodes, count> codes{};
  for (std::size_t i = 0; i < count; ++i) {
    codes[i] = {lines[i].indent, cp437::fixed<innerWidth>(lines[i].words)};
  }
  return codes;
}

template <std::size_t count>
consteval std::array<BoxCodes, count> codesOf(const std::array<std::string_view, count>& rows) {
  std::array<BoxLine, count> lines{};
  for (std::size_t i = 0; i < count; ++i) lines[i] = {1, rows[i]};
  return codesOf(lines);
}

constexpr auto addressCodes = codesOf(addressBlock);
constexpr auto noticeCodes = codesOf(noticeRows);

// The text of one space that the runs of blanks are repeated from.
Text blank() {
  return textOf(cp437::fixed(" "));
}

// A frame row: a corner or junction, 77 line characters, its counterpart.
Text edgeRow(int left, int line, int right) {
  return box::framed(left, repeatCode(innerWidth, line), right);
}

Text textRow(const BoxCodes& line, const Text& space) {
  const Text words = textOf(line.words);
  const int trailing = innerWidth - line.indent - static_cast<int>(words.length());
  return box::framed(
      box::side, join(join(repeatFirst(line.indent, space), words), repeatFirst(trailing, space)),
      box::side);
}

void printLine(Console& console, const Text& row) {
  console.printText(row);
  console.endLine();
}

// Rows 1 to 22, each starting where the line end of the row above left the
// cursor.
void drawUpperRows(Console& console) {
  printLine(console, edgeRow(box::topLeft, box::doubleLine, box::topRight));
  const Text space = blank();
  for (const BoxCodes& line : addressCodes) printLine(console, textRow(line, space));
  printLine(console, edgeRow(box::ruleLeft, box::singleLine, box::ruleRight));
  for (const BoxCodes& line : noticeCodes) printLine(console, textRow(line, space));
}

// Row 23: the pointer to the menu entry, whose name stands in reverse colours.
void drawInformationRow(Console& console) {
  printLine(console, join(charFrom(box::side), textOf(furtherInformation)));
  console.moveCursor(23, 50);
  console.setColour(0, 7);
  printLine(console, textOf(informationEntry));
  console.moveCursor(23, 78);
  console.setColour(7, 0);
  console.printText(join(repeatFirst(1, blank()), charFrom(box::side)));
}

// Row 24 has no cursor move: its 79 characters do not fit in column 80 of
// row 23, so the print wraps in advance to row 24, column 1. Row 25 is the
// bottom edge with the blinking prompt; no line end, so nothing scrolls.
void drawLowerRows(Console& console) {
  console.printText(box::framed(box::side, repeatFirst(innerWidth, blank()), box::side));
  console.moveCursor(25, 1);
  console.printText(join(charFrom(box::bottomLeft), repeatCode(21, box::doubleLine)));
  console.moveCursor(25, promptColumn);
  console.setColour(26, 0);
  console.printText(textOf(keyPrompt));
  console.moveCursor(25, 58);
  console.setColour(7, 0);
  console.printText(join(repeatCode(21, box::doubleLine), charFrom(box::bottomRight)));
}

}  // namespace

void NoticeScreen(Console& console) {
  console.clearScreen();
  console.setTextMode();
  console.setColour(7, 0);
  drawUpperRows(console);
  drawInformationRow(console);
  drawLowerRows(console);
  // A screen reader reads from the prompt's first letter while the key is awaited.
  console.markReaderPlace(25, promptColumn + 1);
  // Any key continues; its value is not used.
  static_cast<void>(console.readKeys(1));
}

}  // namespace zempral
