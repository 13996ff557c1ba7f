// SPDX-License-Identifier: MIT
#include "terminal/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_environment.hpp"
#include "zempral/cp437.hpp"

namespace zempral::render {
namespace {

// A small terminal that understands exactly the renderer's escape subset:
// CUP, CUU/CUD/CUF/CUB, CR, CR LF, SGR, erase display, erase in line, erase
// characters, UTF-8 or one-byte text, with auto-wrap off. Anything else is a
// test failure. Each cell keeps how it looks: a PC attribute on a colour
// terminal (bold that sticks makes the foreground bright on an 8-colour
// one), the attribute bits on one without colours (bold 1, blink 2,
// reverse 4), -1 for the terminal's default colours.
class MiniTerminal {
 public:
  struct Cell {
    // This is a code point decoded from UTF-8, or the raw byte when the terminal runs in one-byte
    // mode.
    char32_t glyph = U' ';
    int look = -1;
  };

  // Cells start with look -1, not black. On a colour terminal, a cell the renderer never paints
  // therefore fails the surround check instead of passing by luck.
  MiniTerminal(Size size, Vocabulary vocabulary, bool utf8 = true)
      : rows_(size.rows),
        columns_(size.columns),
        vocabulary_(vocabulary),
        utf8_(utf8),
        cells_(static_cast<std::size_t>(size.rows * size.columns)) {}

  // Cursor, pen and cells persist between calls, so successive frames build on each other as on a
  // real screen. An escape sequence must be complete within one call, because the parser does not
  // carry a partial one over.
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) i = step(bytes, i);
  }

  // Rows and columns count from 0 here, while TextScreen::cell counts from 1. There is no range
  // check.
  [[nodiscard]] const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int rows() const { return rows_; }

  // The look `parameters` (as the renderer would send them after a reset)
  // give, for comparing with the cells.
  [[nodiscard]] int lookOf(const std::string& parameters) const {
    // A separate one-cell terminal does the parsing, so this terminal's pen and cursor stay as
    // they are. Printing a space is enough, because the cell records the full pen look even under
    // a blank.
    MiniTerminal fresh({1, 1}, vocabulary_);
    std::string sgr;
    appendSgr(sgr, "0;" + parameters);
    fresh.feed(sgr + " ");
    return fresh.at(0, 0).look;
  }

 private:
  // Handles one control byte, glyph or escape sequence starting at i and returns the index of the
  // first byte after it. The checks are EXPECT and not ASSERT because ASSERT returns without a
  // value, which a function with a result cannot do.
  std::size_t step(const std::string& bytes, std::size_t i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b) return escape(bytes, i);
    if (byte == '\r') {
      column_ = 0;
      return i + 1;
    }
    if (byte == '\b') {
      EXPECT_GT(column_, 0) << "a backspace in the first column";
      --column_;
      return i + 1;
    }
    // A line feed keeps the column, so the renderer needs CR as well to reach the start of the
    // next row.
    if (byte == '\n') {
      EXPECT_LT(row_ + 1, rows_) << "a line feed on the last row scrolls";
      ++row_;
      return i + 1;
    }
    EXPECT_GE(byte, 0x20) << "control byte sent raw: " << int{byte};
    return text(bytes, i);
  }

  std::size_t text(const std::string& bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    char32_t glyph = lead;
    if (utf8_) {
      // The lead byte alone gives the sequence length: 0xE2, which starts the box characters, lies
      // below 0xF0 and so means three bytes.
      length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      glyph = decode(bytes.substr(i, length));
    }
    Cell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
    cell.glyph = glyph;
    // The look is fixed when the glyph is written. Later SGR changes affect only what is written
    // after them.
    cell.look = penLook();
    // In the last column the cursor stays put, so a further glyph would overwrite that cell
    // instead of wrapping to the next row.
    if (column_ + 1 < columns_) ++column_;
    return i + length;
  }

  // Takes the payload bits of the lead byte, then six bits from each following byte. For E2 95 94
  // that is 0x2, then 0x95, then 0x2554, the double top left corner.
  static char32_t decode(const std::string& utf8) {
    const auto lead = static_cast<unsigned char>(utf8[0]);
    char32_t value = lead < 0x80   ? lead
                     : lead < 0xE0 ? (lead & 0x1Fu)
                     : lead < 0xF0 ? (lead & 0x0Fu)
                                   : (lead & 0x07u);
    for (std::size_t k = 1; k < utf8.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3Fu);
    }
    return value;
  }

  // Accepts only ESC [ followed by digits and semicolons and one final byte. A character set
  // switch such as ESC ( 0 fails at the bracket check.
  std::size_t escape(const std::string& bytes, std::size_t i) {
    EXPECT_EQ(bytes.at(i + 1), '[');
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] == ';' || std::isdigit(bytes[end]))) ++end;
    const std::string parameters = bytes.substr(i + 2, end - i - 2);
    // at() throws when the input ends before the final byte, so a truncated sequence cannot pass
    // unnoticed.
    control(parameters, bytes.at(end));
    return end + 1;
  }

  // Splits at semicolons and reads an empty field as 0: "5;10" gives 5 and 10, "0;" gives 0 and 0,
  // and an empty string gives an empty list, which is how control() tells that no parameter was
  // sent.
  static std::vector<int> numbers(const std::string& text) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
      // The min turns "not found" into the end of the text. For "5;10" the second field then ends
      // at 4, pos becomes 5 and the loop stops.
      const std::size_t next = std::min(text.find(';', pos), text.size());
      out.push_back(next == pos ? 0 : std::stoi(text.substr(pos, next - pos)));
      pos = next + 1;
    }
    return out;
  }

  // Erased cells take the background where the terminal's erase does;
  // without colours they show no attribute.
  void erase(std::size_t from, std::size_t to) {
    // On a colour terminal without background colour erase, the erased cells fall back to look -1,
    // so the renderer has to paint over them before they count as black or any other colour.
    const bool known = vocabulary_.backColourErase || vocabulary_.colours == ColourMode::none;
    const int look = known ? eraseLook() : -1;
    std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(from),
              cells_.begin() + static_cast<std::ptrdiff_t>(to), Cell{U' ', look});
  }

  void control(const std::string& parameters, char final) {
    const std::vector<int> p = numbers(parameters);
    // A missing or zero first parameter means 1, as terminals treat it: ESC [ C moves one column
    // and ESC [ H goes to the first row.
    const int first = p.empty() || p[0] == 0 ? 1 : p[0];
    // Taken before any move, this is the cursor's index in cells_, from which the two line erases
    // start.
    const auto here = static_cast<std::size_t>(row_ * columns_ + column_);
    switch (final) {
      case 'H':
        // The sequence counts from 1 and the fields from 0, so ESC [ 5;10 H sets row_ to 4 and
        // column_ to 9.
        row_ = first - 1;
        column_ = (p.size() > 1 ? p[1] : 1) - 1;
        break;
      case 'A':
        row_ -= first;
        break;
      case 'B':
        row_ += first;
        break;
      case 'C':
        column_ += first;
        break;
      case 'D':
        column_ -= first;
        break;
      case 'J':
        // Only the whole-screen form is accepted. It leaves the cursor where it was, so the
        // renderer must send its own move afterwards.
        EXPECT_EQ(parameters, "2");
        erase(0, cells_.size());
        break;
      case 'K':
        EXPECT_EQ(parameters, "");
        // The end index is the first cell of the next row, so the erase covers the cursor's cell
        // through the last column.
        erase(here, static_cast<std::size_t>((row_ + 1) * columns_));
        break;
      case 'X':
        EXPECT_TRUE(vocabulary_.eraseCharacters) << "erase characters on a terminal without it";
        // The count is cut off at the end of the row, so an erase cannot spill into the next one.
        // The cursor does not move.
        erase(here, std::min(here + static_cast<std::size_t>(first),
                             static_cast<std::size_t>((row_ + 1) * columns_)));
        break;
      case 'm':
        EXPECT_LE(p.size(), mostSgrParameters) << "an SGR some terminals ignore: " << parameters;
        sgr(p);
        break;
      default:
        ADD_FAILURE() << "unexpected sequence ESC [ " << parameters << final;
    }
    // Moves are not clamped to the edges as a real terminal would do it. A move that is too long
    // therefore shows up as a failure instead of being hidden.
    EXPECT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_);
  }

  // Packs the parts as the palette stores them, so 170, 85, 0 becomes 0xAA5500, and returns the
  // index of the matching entry. A colour that is only close to a palette entry is a failure.
  static int pcOfRgb(int r, int g, int b) {
    const auto rgb = static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
    for (int colour = 0; colour < 16; ++colour) {
      if (pcPalette[static_cast<std::size_t>(colour)] == rgb) return colour;
    }
    ADD_FAILURE() << "colour not in the PC palette";
    return 0;
  }

  // Searches ansiOfPc backwards, because the two orders swap red and blue: ANSI 4 is PC 1, and
  // ANSI 1 is PC 4.
  static int pcOfAnsi(int ansi) {
    for (int colour = 0; colour < 8; ++colour) {
      if (ansiOfPc[static_cast<std::size_t>(colour)] == ansi) return colour;
    }
    return 0;
  }

  // Applies the parameters from left to right to the pen, so a leading 0 clears the old state
  // before the others set the new one.
  void sgr(const std::vector<int>& p) {
    const ColourMode mode = vocabulary_.colours;
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      // 39 and 49, the default colours, are not counted as colours here. They match none of the
      // branches below either, so they end as unexpected parameters.
      const bool colour = v >= 30 && v != 39 && v != 49;
      if (colour && mode == ColourMode::none) ADD_FAILURE() << "a colour without colours";
      if (v == 0) {
        foreground_ = background_ = -1;
        blink_ = reverse_ = bold_ = false;
      } else if (v == 1 || v == 22) {
        // With bright colours available, brightness has to come from the colour itself. Bold is
        // accepted only where it is the means for it: on 8 colours, or without colours.
        if (mode == ColourMode::sixteen || mode == ColourMode::trueColour) {
          ADD_FAILURE() << "bold where bright colours exist";
        }
        bold_ = v == 1;
      } else if (v == 7 || v == 27) {
        reverse_ = v == 7;
      } else if (v == 5 || v == 25) {
        EXPECT_TRUE(vocabulary_.blink) << "blink on a terminal without it";
        blink_ = v == 5;
      } else if (v >= 30 && v <= 37) {
        foreground_ = pcOfAnsi(v - 30);
      } else if (v >= 90 && v <= 97 && mode == ColourMode::sixteen) {
        // The bright half of the palette lies 8 above the normal one: 93 is ANSI 3, which is PC 6,
        // so the result is 14, yellow.
        foreground_ = 8 + pcOfAnsi(v - 90);
      } else if (v >= 40 && v <= 47) {
        // Backgrounds have no bright form, because a PC attribute keeps only three bits for them
        // and uses the fourth for blink.
        background_ = pcOfAnsi(v - 40);
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2 &&
                 mode == ColourMode::trueColour) {
        const int rgb = pcOfRgb(p[k + 2], p[k + 3], p[k + 4]);
        (v == 38 ? foreground_ : background_) = rgb;
        // Skips the 2 and the three colour parts. Otherwise a part of 0 would be read as a reset.
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
    }
  }

  // Builds the value stored in each written cell. With colours it is a PC attribute: foreground in
  // bits 0 to 3, background in bits 4 to 6, blink in bit 7.
  [[nodiscard]] int penLook() const {
    if (vocabulary_.colours == ColourMode::none) {
      return (bold_ ? 1 : 0) | (blink_ ? 2 : 0) | (reverse_ ? 4 : 0);
    }
    // One colour still at the terminal's default makes the whole look unknown, since no PC
    // attribute describes it.
    if (foreground_ < 0 || background_ < 0) return -1;
    // On an 8-colour terminal "5;1;33;40" gives foreground 6, bold raises it to 14, and with blink
    // the look is 0x8E.
    const int foreground = foreground_ | (bold_ ? 8 : 0);
    if (reverse_) {
      // A foreground above 7 would run into bit 7 when shifted into the background and read as
      // blink.
      if (foreground > 7) ADD_FAILURE() << "a bright colour cannot become a background";
      // Reverse video swaps the halves: light grey on black, 0x07, gives 0x70, the same look as
      // black on light grey set directly.
      return background_ | (foreground << 4) | (blink_ ? 0x80 : 0);
    }
    return foreground | (background_ << 4) | (blink_ ? 0x80 : 0);
  }

  // The background an erase takes: the pen's own, never reverse video's;
  // without colours, no attribute at all.
  [[nodiscard]] int eraseLook() const {
    EXPECT_FALSE(reverse_) << "an erase under reverse video";
    if (vocabulary_.colours == ColourMode::none) return 0;
    if (background_ < 0) return -1;
    // The foreground part stays 0. That does no harm, because blank cells are compared by
    // background alone.
    return background_ << 4;
  }

  int rows_;
  int columns_;
  Vocabulary vocabulary_;
  bool utf8_;
  std::vector<Cell> cells_;
  // The cursor, counted from 0, with the first column at 0 after CR.
  int row_ = 0;
  int column_ = 0;
  // The pen's colours in PC order, 0 to 15 for the foreground and 0 to 7 for the background as SGR
  // sets them, with -1 for the terminal's default.
  int foreground_ = -1;
  int background_ = -1;
  bool blink_ = false;
  bool reverse_ = false;
  bool bold_ = false;
};

// Codes 0, 32 and 255 all look blank, so they map to the same space that an erase leaves behind
// and compare equal to it.
char32_t shownGlyph(std::uint8_t code) {
  if (code == 0 || code == 32 || code == 255) return U' ';
  return cp437::glyphs[code];
}

// What of a look shows in a blank cell: the background, or reverse video on
// a terminal without colours.
int backOf(int look, const Vocabulary& vocabulary) {
  // 4 is the reverse video bit in the look of a terminal without colours.
  if (vocabulary.colours == ColourMode::none) return look & 4;
  // The mask drops the blink bit: 0x9E shifted gives 9, and with 7 it gives background 1. An
  // unknown look stays -1, so it cannot pass for black.
  return look < 0 ? -1 : (look >> 4) & 7;
}

// The terminal rows show the window's screen rows; cells around the screen
// are PC black on a colour terminal.
void expectShows(const MiniTerminal& terminal, const TextScreen& screen, Window window,
                 const Vocabulary& vocabulary) {
  // Works out the wanted look of each attribute once, by sending the renderer's own parameters
  // through the terminal. The colour mapping itself is therefore not proved here but in
  // ColoursInPcOrderMapToAnsi, against fixed strings.
  std::array<int, 256> looks{};
  for (int attribute = 0; attribute < 256; ++attribute) {
    looks[static_cast<std::size_t>(attribute)] =
        terminal.lookOf(sgrParameters(static_cast<std::uint8_t>(attribute), vocabulary));
  }
  for (int row = 0; row < terminal.rows(); ++row) {
    for (int column = 0; column < terminal.columns(); ++column) {
      const auto& shown = terminal.at(row, column);
      // Terminal rows below the window and columns right of the screen are the surround.
      if (row >= window.rows || column >= TextScreen::columns) {
        if (vocabulary.colours == ColourMode::none) continue;
        ASSERT_EQ(shown.glyph, U' ') << row << "," << column;
        ASSERT_EQ(backOf(shown.look, vocabulary), 0) << "surround " << row << "," << column;
        continue;
      }
      // window.top counts from 0 and the screen from 1: with top 1, terminal row 0 shows screen
      // row 2.
      const Cell& wanted = screen.cell(window.top + row + 1, column + 1);
      const int look = looks[wanted.attribute];
      ASSERT_EQ(shown.glyph, shownGlyph(wanted.character)) << row << "," << column;
      // In a blank cell neither foreground nor blink can be seen, so the renderer is free to leave
      // any there. This is what lets it use erases and skip needless colour changes.
      if (shown.glyph == U' ') {
        ASSERT_EQ(backOf(shown.look, vocabulary), backOf(look, vocabulary)) << row << "," << column;
      } else {
        ASSERT_EQ(shown.look, look) << row << "," << column;
      }
    }
  }
}

// Shorthand for terminals with the default vocabulary.
void expectShows(const MiniTerminal& terminal, const TextScreen& screen, Window window = {}) {
  expectShows(terminal, screen, window, Vocabulary{});
}

// Random drawing through the screen's own operations.
void scribble(TextScreen& screen, std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int what = pick(random);
  if (what < 20) {
    // Foregrounds from 16 to 31 ask for blink as well, so both halves of the attribute range come
    // up.
    screen.setColour(pick(random) % 32, pick(random) % 16);
  } else if (what < 45) {
    screen.moveCursor(1 + pick(random) % 25, 1 + pick(random) % 80);
  } else if (what < 90) {
    std::string text(static_cast<std::size_t>(pick(random) % 30), ' ');
    // Spreads 0 to 99 over the character codes: 99 gives 253, so 254 and 255 do not occur here.
    // GlyphsForEveryCodeAreSafe covers them.
    for (char& c : text) c = static_cast<char>(pick(random) * 256 / 100);
    screen.printText(text);
  } else if (what < 98) {
    screen.endLine();
  } else {
    screen.clearScreen();
  }
}

// The vocabularies of the terminals the profile knows: xterm's, the Linux
// console's, one without colours.
constexpr Vocabulary xtermLike{ColourMode::sixteen, true, true, true, true};
constexpr Vocabulary linuxLike{ColourMode::eight, true, true, true, true};
// Blink does exist here although colours do not: attribute 0x8A comes out as "1;5".
constexpr Vocabulary vt100Like{ColourMode::none, true, false, false, true};

// One terminal to test: what it understands, its size, and which screen rows it shows.
struct RoundTripCase {
  Vocabulary vocabulary;
  Size terminal;
  Window window;
};

class RenderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Compares the terminal with the model after each frame. As the terminal is fed only the deltas, a
// wrong assumption of the renderer about cursor, pen or shown cells leaves a visible difference.
TEST_P(RenderRoundTrip, TerminalShowsTheModelAfterEveryFlush) {
  const auto [vocabulary, size, window] = GetParam();
  Renderer renderer({Charset::utf8, vocabulary});
  renderer.setWindow(window);
  renderer.setTerminalSize(size);
  MiniTerminal terminal(size, vocabulary);
  TextScreen screen;
  // The fixed seed gives the same drawing on each run, so a failure can be repeated.
  std::mt19937 random(1234);
  for (int flush = 0; flush < 300; ++flush) {
    // Runs one to seven operations before a flush, so that both small and large deltas occur.
    for (int ops = flush % 7; ops >= 0; --ops) scribble(screen, random);
    // True at flushes 50, 147 and 244. The terminal keeps its old content there, so the full
    // repaint must also cover what was left on it.
    if (flush % 97 == 50) renderer.forget();  // a resize: the whole screen again
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    expectShows(terminal, screen, window, vocabulary);
    std::string again;
    // An empty second frame shows that the first one brought the renderer's shadow fully up to
    // date.
    renderer.render(screen, again);
    ASSERT_EQ(again, "") << "a flush with no change writes nothing";
  }
}

// The larger terminals leave a surround: 30 by 132 has 5 rows and 52 columns to spare. The 24-row
// ones run with the window at either end of the screen, hiding row 25 or row 1.
INSTANTIATE_TEST_SUITE_P(
    Terminals, RenderRoundTrip,
    ::testing::Values(RoundTripCase{{}, {25, 80}, {}},                           //
                      RoundTripCase{{}, {30, 132}, {}},                          // black surround
                      RoundTripCase{{ColourMode::trueColour}, {25, 80}, {}},     //
                      RoundTripCase{{}, {24, 80}, {0, 24}},                      //
                      RoundTripCase{{}, {24, 80}, {1, 24}},                      //
                      RoundTripCase{xtermLike, {25, 80}, {}},                    // erases
                      RoundTripCase{xtermLike, {30, 100}, {}},                   // erases, surround
                      RoundTripCase{xtermLike, {24, 80}, {1, 24}},               //
                      RoundTripCase{linuxLike, {25, 80}, {}},                    // bold for bright
                      RoundTripCase{vt100Like, {25, 80}, {}},                    // no colours
                      RoundTripCase{{ColourMode::eight, false}, {25, 90}, {}}))  // no blink
;

// A 24-row terminal shows 24 of the 25 rows. What lies outside the window is
// neither written nor taken as shown, so it appears once the window moves.
TEST(Render, WindowShowsItsRowsAndRepaintsWhenItMoves) {
  Renderer renderer;
  TextScreen screen;
  screen.moveCursor(1, 1);
  screen.printText("top");
  screen.moveCursor(25, 1);
  screen.printText("bottom");
  MiniTerminal terminal({24, 80}, {});
  std::string bytes;
  // Top 1 with 24 rows shows screen rows 2 to 25, so "top" in row 1 is hidden and "bottom" stands
  // in the terminal's last row.
  renderer.setWindow({1, 24});
  renderer.render(screen, bytes);
  terminal.feed(bytes);
  expectShows(terminal, screen, {1, 24});
  EXPECT_EQ(bytes.find("top"), std::string::npos);

  screen.moveCursor(1, 1);
  screen.printText("TOP");
  std::string outside;
  renderer.render(screen, outside);
  EXPECT_EQ(outside, "") << "row 1 lies outside the window";
  screen.moveCursor(25, 7);
  screen.printText("!");
  std::string inside;
  renderer.render(screen, inside);
  terminal.feed(inside);
  expectShows(terminal, screen, {1, 24});
  // CR and six columns to the right reach column 7 without naming a row. That works only if the
  // hidden change to row 1 did not move the cursor.
  EXPECT_EQ(inside, "\r\x1b[6C!") << "the cursor stayed on terminal row 24";

  renderer.setWindow({0, 24});
  EXPECT_FALSE(renderer.view().cells.has_value()) << "a new window forgets the shadow";
  std::string moved;
  renderer.render(screen, moved);
  terminal.feed(moved);
  // "TOP" was drawn while row 1 was hidden and must appear now, which fails if the renderer had
  // marked it as shown.
  expectShows(terminal, screen, {0, 24});
  EXPECT_EQ(renderer.window(), (Window{0, 24}));
}

TEST(Render, ColoursInPcOrderMapToAnsi) {
  const Vocabulary sixteen{};
  const Vocabulary trueColour{ColourMode::trueColour};
  const Vocabulary noBlink{ColourMode::sixteen, false};
  // The vocabulary is held by reference, so it has to outlive the table. The ones used here are
  // locals declared above it or constants.
  struct Case {
    std::uint8_t attribute;
    const Vocabulary& vocabulary;
    const char* parameters;
  };
  // The attribute 0x8A reads as blink 0x80, background 0 and foreground 10, light green, hence
  // "5;92;40". The parameters come in the order blink or bold first, then foreground, then
  // background.
  const Case cases[] = {
      {0x07, sixteen, "37;40"},                        // light grey on black
      {0x01, sixteen, "34;40"},                        // PC 1 is blue
      {0x04, sixteen, "31;40"},                        // PC 4 is red
      {0x06, sixteen, "33;40"},                        // brown
      {0x03, sixteen, "36;40"},                        // cyan
      {0x0E, sixteen, "93;40"},                        // yellow: bright brown
      {0x09, sixteen, "94;40"},                        // light blue
      {0x70, sixteen, "30;47"},                        // black on light grey
      {0x17, sixteen, "37;44"},                        // light grey on blue
      {0x8A, sixteen, "5;92;40"},                      // blinking light green
      {0x8A, noBlink, "92;40"},                        // where blink does not show
      {0x06, trueColour, "38;2;170;85;0;48;2;0;0;0"},  // true brown, not yellow
      {0x4F, trueColour, "38;2;255;255;255;48;2;170;0;0"},
      {0x0A, linuxLike, "1;32;40"},  // bright as bold
      {0x8E, linuxLike, "5;1;33;40"},
      {0x07, linuxLike, "37;40"},
      {0x07, vt100Like, ""},   // the default state
      {0x70, vt100Like, "7"},  // dark on light: reverse video
      {0x71, vt100Like, "7"},
      {0x17, vt100Like, ""},     // light on dark
      {0x0A, vt100Like, "1"},    // bright: bold
      {0x8A, vt100Like, "1;5"},  // the notice's blinking prompt
      {0x1F, vt100Like, "1"},
      {0x00, vt100Like, ""},
  };
  for (const Case& c : cases) {
    // The braces turn the attribute into an int, since a std::uint8_t would be printed as a
    // character.
    EXPECT_EQ(sgrParameters(c.attribute, c.vocabulary), c.parameters) << int{c.attribute};
  }
}

// Checks that no character code can reach the terminal as a control byte, whatever the character
// set.
TEST(Render, GlyphsForEveryCodeAreSafe) {
  for (int code = 0; code < 256; ++code) {
    for (const Charset charset :
         {Charset::utf8, Charset::latin1, Charset::latin9, Charset::ascii}) {
      const Glyph glyph = glyphOf(static_cast<std::uint8_t>(code), charset);
      // ASSERT stops the test here, because the first byte is read next and an empty glyph has
      // none.
      ASSERT_GE(glyph.size, 1);
      const auto lead = static_cast<unsigned char>(glyph.bytes[0]);
      EXPECT_GE(lead, 0x20) << code;
      EXPECT_NE(lead, 0x7F) << code;
      if (charset != Charset::utf8) {
        EXPECT_EQ(glyph.size, 1) << code;
        // In the ISO 8859 sets 0x80 to 0x9F are control codes, and a terminal may act on them
        // instead of drawing something.
        EXPECT_FALSE(lead >= 0x80 && lead < 0xA0) << "a C1 control: " << code;
      }
      if (charset == Charset::ascii) {
        EXPECT_LT(lead, 0x80) << code;
      }
    }
  }
  struct Case {
    std::uint8_t code;
    const char* utf8;
    const char* latin1;
    char ascii;
  };
  // Double and single lines fall back to the same ASCII signs. The codes 0, 32 and 255 are all
  // sent as a plain space.
  const Case cases[] = {
      {0, " ", " ", ' '},      {32, " ", " ", ' '},     {255, " ", " ", ' '},
      {201, "╔", "+", '+'},    {205, "═", "-", '-'},    {186, "║", "|", '|'},
      {196, "─", "-", '-'},    {179, "│", "|", '|'},    {219, "█", "#", '#'},
      {176, "░", ":", ':'},    {177, "▒", ":", ':'},    {7, "•", "*", '*'},
      {13, "♪", "d", 'd'},     {27, "←", "<", '<'},     {132, "ä", "\xE4", 'a'},
      {148, "ö", "\xF6", 'o'}, {129, "ü", "\xFC", 'u'}, {225, "ß", "\xDF", 's'},
      {250, "·", "\xB7", '.'}, {20, "¶", "\xB6", 'P'},  {21, "§", "\xA7", 'S'},
      {171, "½", "\xBD", '%'}, {'A', "A", "A", 'A'},
  };
  for (const Case& c : cases) {
    const Glyph utf8 = glyphOf(c.code, Charset::utf8);
    // Builds the string from the glyph's own size, so extra or missing bytes show up in the
    // comparison.
    EXPECT_EQ(std::string(utf8.bytes.data(), utf8.size), c.utf8) << int{c.code};
    const Glyph latin1 = glyphOf(c.code, Charset::latin1);
    EXPECT_EQ(std::string(latin1.bytes.data(), latin1.size), c.latin1) << int{c.code};
    // Latin-9 has all of them but the one half, whose place holds the oe ligature.
    const Glyph latin9 = glyphOf(c.code, Charset::latin9);
    EXPECT_EQ(std::string(latin9.bytes.data(), latin9.size),
              c.code == 171 ? std::string(1, c.ascii) : std::string(c.latin1))
        << int{c.code};
    EXPECT_EQ(glyphOf(c.code, Charset::ascii).bytes[0], c.ascii) << int{c.code};
  }
}

TEST(Render, TheLocalesCodesetPicksTheCharacterSet) {
  struct Case {
    const char* codeset;
    Charset charset;
  };
  // Spellings with and without the hyphens must give the same result. ANSI_X3.4-1968 is the name
  // glibc reports for plain ASCII.
  const Case cases[] = {
      {"UTF-8", Charset::utf8},         {"utf8", Charset::utf8},
      {"ISO-8859-1", Charset::latin1},  {"ISO8859-1", Charset::latin1},
      {"ISO-8859-15", Charset::latin9}, {"ANSI_X3.4-1968", Charset::ascii},
  };
  for (const Case& c : cases) EXPECT_EQ(charsetOf(c.codeset), c.charset) << c.codeset;
}

TEST(Render, TheLocaleNameStatesTheCharacterSetWhereItCan) {
  struct Case {
    const char* name;
    std::optional<Charset> charset;  // nullopt: the C library decides
  };
  // The codeset stands between the dot and an optional @ modifier. A name without one, or with
  // nothing after the dot, leaves the set open, and the dots in a path such as "./my.locale" do
  // not introduce a codeset. The empty name counts as the C locale.
  const Case cases[] = {
      {"C.UTF-8", Charset::utf8},
      {"de_DE.utf8", Charset::utf8},
      {"de_DE.UTF-8@euro", Charset::utf8},
      {"de_DE.ISO-8859-1", Charset::latin1},
      {"de_DE.ISO-8859-15@euro", Charset::latin9},
      {"en_US.ANSI_X3.4-1968", Charset::ascii},
      {"C", Charset::ascii},
      {"POSIX", Charset::ascii},
      {"", Charset::ascii},
      {"de_DE", std::nullopt},
      {"de_DE@euro", std::nullopt},
      {"de_DE.", std::nullopt},
      {"./my.locale", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(charsetOfLocaleName(c.name), c.charset) << c.name;
}

TEST(Render, TheLocaleOfTheCharacterClassesIsTheFirstVariableSet) {
  struct Case {
    const char* lcAll;  // nullptr: unset
    const char* lcCtype;
    const char* lang;
    std::string_view name;
  };
  // LC_ALL overrides LC_CTYPE, which overrides LANG, and with none of them set the name is empty.
  const Case cases[] = {
      {"C.UTF-8", "de_DE.ISO-8859-1", "fr_FR", "C.UTF-8"},
      {nullptr, "de_DE.ISO-8859-1", "fr_FR", "de_DE.ISO-8859-1"},
      {nullptr, nullptr, "fr_FR", "fr_FR"},
      {nullptr, nullptr, nullptr, ""},
      {"", "", "fr_FR", "fr_FR"},  // set but empty counts as not set
  };
  const std::array<const char*, 3> variables = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const Case& c : cases) {
    const std::array<const char*, 3> values = {c.lcAll, c.lcCtype, c.lang};
    std::map<std::string, std::string> set;
    for (std::size_t i = 0; i < variables.size(); ++i) {
      // Only nullptr leaves a variable out. An empty string is stored, so "unset" and "set but
      // empty" are tested as different environments.
      if (values[i] != nullptr) set[variables[i]] = values[i];
    }
    EXPECT_EQ(ctypeLocaleName(environmentOf(set)), c.name);
  }
}

TEST(Render, ChangesGoOutAsShortDeltas) {
  Renderer renderer;
  TextScreen screen;
  std::string full;
  renderer.render(screen, full);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix:
  // reset, clear, home, then the colours and a first row written out as 80 spaces.
  EXPECT_EQ(full.rfind("\x1b[0m\x1b[2J\x1b[H\x1b[0;37;40m" + std::string(80, ' ') + "\r\n", 0), 0u);

  struct Step {
    int row;
    int column;
    std::uint8_t attribute;
    const char* text;
    const char* bytes;
  };
  // The steps build on each other, since each expects the cursor and colours the one before left.
  // After Z in column 13 the cursor is in 14, so W in column 30 needs a move of 16, and from 31 R
  // in column 80 needs 49. They must not be reordered.
  const Step steps[] = {
      {5, 10, 7, "X", "\x1b[5;10HX"},           // far away: absolute move
      {5, 11, 7, "Y", "Y"},                     // right neighbour: no move
      {5, 13, 7, "Z", " Z"},                    // one unchanged cell: written again
      {5, 30, 7, "W", "\x1b[16CW"},             // further on the same row
      {5, 80, 7, "R", "\x1b[49CR"},             // the last column: cursor now unknown
      {5, 78, 7, "Q", "\r\x1b[77CQ"},           // so no move relative to it
      {6, 1, 7, "V", "\r\nV"},                  // start of the next row
      {6, 2, 0x1E, "U", "\x1b[93;44mU"},        // colour change: only what differs
      {6, 3, 0x9E, "T", "\x1b[5mT"},            // blink on alone
      {7, 1, 0x07, "P", "\r\n\x1b[0;37;40mP"},  // back to normal: a reset is shorter
      {7, 2, 0x70, "O", "\x1b[7mO"},            // colours swapped: reverse video
      {7, 3, 0x07, "N", "\x1b[27mN"},           // and back
      {7, 4, 0x70, "M", "\x1b[7mM"},
      {7, 5, 0x74, "L", "\x1b[0;31;47mL"},          // anything else from reverse: reset
      {7, 3, 0x74, "K", "\b\b\bK"},                 // a few columns back: backspaces
      {25, 80, 7, "S", "\x1b[25;80H\x1b[37;40mS"},  // last cell
  };
  for (const Step& step : steps) {
    screen.moveCursor(step.row, step.column);
    // setColour takes blink as 16 added to the foreground: 0x9E becomes foreground 14 + 16 = 30
    // and background 1.
    screen.setColour((step.attribute & 0x0F) | ((step.attribute & 0x80) != 0 ? 16 : 0),
                     (step.attribute >> 4) & 7);
    screen.printText(step.text);
    std::string bytes;
    renderer.render(screen, bytes);
    EXPECT_EQ(bytes, step.bytes) << step.text;
  }
}

// Where erase takes the background colour, blanks cost an erase, not a
// space each; where it does not, they are written as before.
TEST(Render, BlanksAreErasedWhereTheBackgroundColourErases) {
  Renderer renderer({Charset::utf8, xtermLike});
  MiniTerminal terminal({25, 80}, xtermLike);
  TextScreen screen;
  std::string bytes;
  renderer.render(screen, bytes);
  // The colours have to go out before the clear, because the clear fills the screen with the
  // current background.
  EXPECT_EQ(bytes, "\x1b[0;37;40m\x1b[2J") << "a blank screen is one clear";
  terminal.feed(bytes);

  struct Step {
    const char* what;
    int row;
    int column;
    std::string text;
    std::string bytes;
  };
  // These steps also run in order. Two blanks are cheaper written than erased, while 30 blanks
  // shrink to the five bytes of ESC [ 30 X. There the "y" in column 31 must stay, so erasing to
  // the end of the row is not possible.
  const Step steps[] = {
      {"text on the cleared screen", 5, 1, "hello world", "\x1b[5Hhello world"},
      {"the row's tail blanked", 5, 1, std::string(11, ' '), "\r\x1b[K"},
      {"blanks already shown are passed over", 7, 1, "ab" + std::string(20, ' ') + "cd",
       "\r\n\nab\x1b[20Ccd"},
      {"two changed blanks are written", 7, 1, "  ", "\r  "},
      {"a long run inside the row is erased", 9, 1, std::string(30, 'x') + "y",
       "\r\n\n" + std::string(30, 'x') + "y"},
      {"", 9, 1, std::string(30, ' '), "\r\x1b[30X"},
  };
  for (const Step& step : steps) {
    screen.moveCursor(step.row, step.column);
    screen.printText(step.text);
    bytes.clear();
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    EXPECT_EQ(bytes, step.bytes) << step.what;
    expectShows(terminal, screen, {}, xtermLike);
  }

  // Clearing in blue changes the background of every cell, which makes a clear shorter than
  // repainting.
  screen.setColour(7, 1);
  screen.clearScreen();
  screen.printText("Z");
  bytes.clear();
  renderer.render(screen, bytes);
  // Only the background differs from the last pen, so 44 alone is sent. The home sequence follows
  // because the clear does not move the cursor.
  EXPECT_EQ(bytes, "\x1b[44m\x1b[2J\x1b[HZ") << "a screen changed all over is cleared first";
  terminal.feed(bytes);
  expectShows(terminal, screen, {}, xtermLike);
}

TEST(Render, AsciiFallbackSendsOnlyAscii) {
  Renderer renderer({Charset::ascii, {}});
  TextScreen screen;
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  // The 256 codes go in as three rows of 80 and a rest of 16, so no piece is wider than the
  // screen.
  screen.printText(all.substr(0, 80));
  screen.printText(all.substr(80, 80));
  screen.printText(all.substr(160, 80));
  screen.printText(all.substr(240));
  std::string bytes;
  renderer.render(screen, bytes);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // ESC, CR and LF are the only control bytes allowed, for moves and colours. DEL is excluded
    // along with everything from 0x80 up.
    ASSERT_TRUE(byte < 0x7F && (byte >= 0x20 || byte == 0x1b || byte == '\r' || byte == '\n'))
        << int{byte};
  }
}

// Where the character set has no box characters, boxes, lines, shades and
// blocks go through the terminal's line-drawing set where it has them
// (double lines as single ones), letters through the character set, the
// rest as ASCII; every frame ends in the normal set.
TEST(Render, LineDrawingWhereTheCharacterSetHasNone) {
  // The last string holds pairs as in terminfo's acsc: the VT100 name of a symbol, then the byte
  // to send for it. This set has no pair for "0", the solid block, so the block falls back to "#".
  const LineDrawing xtermSet{"", "\x1b(0", "\x1b(B", "aajjkkllmmnnqqttuuvvwwxx"};
  // This set must first be made ready with ESC ) 0, after which single shift bytes switch it on
  // and off. It has the "0" pair, so the block is drawn too.
  const LineDrawing linuxSet{"\x1b)0", "\x0e", "\x0f", "00aajjkkllmmnnqqttuuvvwwxx"};
  const struct {
    const char* name;
    Charset charset;
    LineDrawing lineDrawing;
    // The letter is sent in the normal set, so the drawing set is left before it and entered again
    // after it. In the Latin-1 case the literal is split before "a0", because those would
    // otherwise be read as further digits of the \x0e escape.
    std::string row;  // ╔═╗ é ░ █ as drawn
  } cases[] = {
      {"ASCII, xterm's set", Charset::ascii, xtermSet, "\x1b(0lqk\x1b(Be\x1b(0a\x1b(B#"},
      {"Latin-1, a set made ready, with blocks", Charset::latin1, linuxSet,
       "\x1b)0\x0elqk\x0f\xe9\x0e"
       "a0"},
      {"ASCII, no set", Charset::ascii, {}, "+-+e:#"},
      {"a set without smacs", Charset::ascii, {"", "", "\x1b(B", "qq"}, "+-+e:#"},
      {"UTF-8 needs none", Charset::utf8, xtermSet, "╔═╗é░█"},
  };
  for (const auto& c : cases) {
    Options options{c.charset, {}};
    options.lineDrawing = c.lineDrawing;
    Renderer renderer(options);
    TextScreen screen;
    // These are the PC codes of the six characters above: three box pieces, a letter, a shade and
    // a block.
    screen.printText("\xC9\xCD\xBB\x82\xB0\xDB");
    std::string bytes;
    renderer.render(screen, bytes);
    EXPECT_NE(bytes.find(c.row), std::string::npos) << c.name;
    // In these cases the frame must switch sets, so the last leave has to come after the last
    // enter. Otherwise later text would appear as line pieces.
    if (c.charset != Charset::utf8 && c.lineDrawing.usable()) {
      EXPECT_LT(bytes.rfind(c.lineDrawing.enter), bytes.rfind(c.lineDrawing.leave))
          << c.name << ": the frame ends in the normal set";
    } else if (!c.lineDrawing.leave.empty()) {
      // Where the set is unusable or not needed, its leave sequence must not be sent at all. Cases
      // with an empty one are kept out, because a search for an empty string always succeeds.
      EXPECT_EQ(bytes.find(c.lineDrawing.leave), std::string::npos) << c.name;
    }

    screen.moveCursor(2, 1);
    screen.printText("x");
    std::string next;
    renderer.render(screen, next);
    // A plain letter in the next frame needs a move and nothing else, neither a set switch nor a
    // repeat of the preparation.
    EXPECT_EQ(next, "\x1b[2Hx") << c.name << ": the set is known to be the normal one";
  }
}

}  // namespace
}  // namespace zempral::render
