#include "terminal/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.hpp"

namespace zempral::render {
namespace {

// A small terminal that understands exactly the renderer's escape subset:
// CUP, CUU/CUD/CUF/CUB, CR, CR LF, SGR, erase display, UTF-8 text, with
// auto-wrap off. Anything else is a test failure.
class MiniTerminal {
 public:
  struct Cell {
    char32_t glyph = U' ';
    int attribute = -1;  // -1: the terminal's default colours
  };

  MiniTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) i = step(bytes, i);
  }

  [[nodiscard]] const Cell& at(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }

 private:
  std::size_t step(const std::string& bytes, std::size_t i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1b) return escape(bytes, i);
    if (byte == '\r') {
      column_ = 0;
      return i + 1;
    }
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
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::u32string decoded = decode(bytes.substr(i, length));
    Cell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
    cell.glyph = decoded.empty() ? U'?' : decoded[0];
    cell.attribute = penAttribute();
    if (column_ + 1 < columns_) ++column_;
    return i + length;
  }

  static std::u32string decode(const std::string& utf8) {
    std::u32string out;
    char32_t value = 0;
    const auto lead = static_cast<unsigned char>(utf8[0]);
    value = lead < 0x80   ? lead
            : lead < 0xE0 ? (lead & 0x1Fu)
            : lead < 0xF0 ? (lead & 0x0Fu)
                          : (lead & 0x07u);
    for (std::size_t k = 1; k < utf8.size(); ++k) {
      value = (value << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3Fu);
    }
    out += value;
    return out;
  }

  std::size_t escape(const std::string& bytes, std::size_t i) {
    EXPECT_EQ(bytes.at(i + 1), '[');
    std::size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] == ';' || std::isdigit(bytes[end]))) ++end;
    const std::string parameters = bytes.substr(i + 2, end - i - 2);
    control(parameters, bytes.at(end));
    return end + 1;
  }

  static std::vector<int> numbers(const std::string& text) {
    std::vector<int> out;
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
      const std::size_t next = std::min(text.find(';', pos), text.size());
      out.push_back(next == pos ? 0 : std::stoi(text.substr(pos, next - pos)));
      pos = next + 1;
    }
    return out;
  }

  void control(const std::string& parameters, char final) {
    const std::vector<int> p = numbers(parameters);
    const int first = p.empty() || p[0] == 0 ? 1 : p[0];
    switch (final) {
      case 'H':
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
        EXPECT_EQ(parameters, "2");
        std::fill(cells_.begin(), cells_.end(), Cell{U' ', penAttribute()});
        break;
      case 'm':
        sgr(p);
        break;
      default:
        ADD_FAILURE() << "unexpected sequence ESC [ " << parameters << final;
    }
    EXPECT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_);
  }

  static int pcOfRgb(int r, int g, int b) {
    const auto rgb = static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
    for (int colour = 0; colour < 16; ++colour) {
      if (pcPalette[static_cast<std::size_t>(colour)] == rgb) return colour;
    }
    ADD_FAILURE() << "colour not in the PC palette";
    return 0;
  }

  static int pcOfAnsi(int ansi) {
    for (int colour = 0; colour < 8; ++colour) {
      if (ansiOfPc[static_cast<std::size_t>(colour)] == ansi) return colour;
    }
    return 0;
  }

  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0) {
        foreground_ = background_ = -1;
        blink_ = false;
        reverse_ = false;
      } else if (v == 7 || v == 27) {
        reverse_ = v == 7;
      } else if (v == 5 || v == 25) {
        blink_ = v == 5;
      } else if (v >= 30 && v <= 37) {
        foreground_ = pcOfAnsi(v - 30);
      } else if (v >= 90 && v <= 97) {
        foreground_ = 8 + pcOfAnsi(v - 90);
      } else if (v >= 40 && v <= 47) {
        background_ = pcOfAnsi(v - 40);
      } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        const int colour = pcOfRgb(p[k + 2], p[k + 3], p[k + 4]);
        (v == 38 ? foreground_ : background_) = colour;
        k += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR " << v;
      }
    }
  }

  [[nodiscard]] int penAttribute() const {
    if (foreground_ < 0 || background_ < 0) return -1;
    if (reverse_) {
      if (foreground_ > 7) ADD_FAILURE() << "a bright colour cannot become a background";
      return background_ | (foreground_ << 4) | (blink_ ? 0x80 : 0);
    }
    return foreground_ | (background_ << 4) | (blink_ ? 0x80 : 0);
  }

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int column_ = 0;
  int foreground_ = -1;
  int background_ = -1;
  bool blink_ = false;
  bool reverse_ = false;
};

char32_t shownGlyph(std::uint8_t code) {
  if (code == 0 || code == 32 || code == 255) return U' ';
  return cp437::glyphs[code];
}

// The terminal rows show the window's screen rows.
void expectShows(const MiniTerminal& terminal, const TextScreen& screen, Window window = {}) {
  for (int row = 1; row <= window.rows; ++row) {
    for (int column = 1; column <= TextScreen::columns; ++column) {
      const Cell& wanted = screen.cell(window.top + row, column);
      const auto& shown = terminal.at(row - 1, column - 1);
      ASSERT_EQ(shown.glyph, shownGlyph(wanted.character)) << row << "," << column;
      ASSERT_EQ(shown.attribute, wanted.attribute) << row << "," << column;
    }
  }
}

// Random drawing through the screen's own operations.
void scribble(TextScreen& screen, std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int what = pick(random);
  if (what < 20) {
    screen.setColour(pick(random) % 32, pick(random) % 16);
  } else if (what < 45) {
    screen.moveCursor(1 + pick(random) % 25, 1 + pick(random) % 80);
  } else if (what < 90) {
    std::string text(static_cast<std::size_t>(pick(random) % 30), ' ');
    for (char& c : text) c = static_cast<char>(pick(random) * 256 / 100);
    screen.printText(text);
  } else if (what < 98) {
    screen.endLine();
  } else {
    screen.clearScreen();
  }
}

struct RoundTripCase {
  Options options;
  int terminalColumns;
  Window window;
};

class RenderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RenderRoundTrip, TerminalShowsTheModelAfterEveryFlush) {
  const auto [options, width, window] = GetParam();
  Renderer renderer(options);
  renderer.setWindow(window);
  MiniTerminal terminal(window.rows, width);
  TextScreen screen;
  std::mt19937 random(1234);
  for (int flush = 0; flush < 300; ++flush) {
    for (int ops = flush % 7; ops >= 0; --ops) scribble(screen, random);
    if (flush % 97 == 50) renderer.forget();  // a resize: the whole screen again
    std::string bytes;
    renderer.render(screen, bytes);
    terminal.feed(bytes);
    expectShows(terminal, screen, window);
    std::string again;
    renderer.render(screen, again);
    ASSERT_EQ(again, "") << "a flush with no change writes nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RenderRoundTrip,
                         ::testing::Values(RoundTripCase{{true, false}, 80, {}},
                                           RoundTripCase{{true, false}, 132, {}},
                                           RoundTripCase{{true, true}, 80, {}},
                                           RoundTripCase{{true, false}, 80, {0, 24}},
                                           RoundTripCase{{true, false}, 80, {1, 24}}));

// A 24-row terminal shows 24 of the 25 rows. What lies outside the window is
// neither written nor taken as shown, so it appears once the window moves.
TEST(Render, WindowShowsItsRowsAndRepaintsWhenItMoves) {
  Renderer renderer;
  TextScreen screen;
  screen.moveCursor(1, 1);
  screen.printText("top");
  screen.moveCursor(25, 1);
  screen.printText("bottom");
  MiniTerminal terminal(24, 80);
  std::string bytes;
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
  EXPECT_EQ(inside, "\r\x1b[6C!") << "the cursor stayed on terminal row 24";

  renderer.setWindow({0, 24});
  EXPECT_FALSE(renderer.view().cells.has_value()) << "a new window forgets the shadow";
  std::string moved;
  renderer.render(screen, moved);
  terminal.feed(moved);
  expectShows(terminal, screen, {0, 24});
  EXPECT_EQ(renderer.window(), (Window{0, 24}));
}

TEST(Render, ColoursInPcOrderMapToAnsi) {
  struct Case {
    std::uint8_t attribute;
    bool trueColour;
    const char* parameters;
  };
  const Case cases[] = {
      {0x07, false, "37;40"},                    // light grey on black
      {0x01, false, "34;40"},                    // PC 1 is blue
      {0x04, false, "31;40"},                    // PC 4 is red
      {0x06, false, "33;40"},                    // brown
      {0x03, false, "36;40"},                    // cyan
      {0x0E, false, "93;40"},                    // yellow: bright brown
      {0x09, false, "94;40"},                    // light blue
      {0x70, false, "30;47"},                    // black on light grey
      {0x17, false, "37;44"},                    // light grey on blue
      {0x8A, false, "5;92;40"},                  // blinking light green
      {0x06, true, "38;2;170;85;0;48;2;0;0;0"},  // true brown, not yellow
      {0x4F, true, "38;2;255;255;255;48;2;170;0;0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sgrParameters(c.attribute, c.trueColour), c.parameters) << int{c.attribute};
  }
}

TEST(Render, GlyphsForEveryCodeAreSafe) {
  for (int code = 0; code < 256; ++code) {
    for (const bool utf8 : {true, false}) {
      const Glyph glyph = glyphOf(static_cast<std::uint8_t>(code), utf8);
      ASSERT_GE(glyph.size, 1);
      EXPECT_GE(static_cast<unsigned char>(glyph.bytes[0]), 0x20) << code;
      EXPECT_NE(glyph.bytes[0], 0x7F) << code;
      if (!utf8) {
        EXPECT_EQ(glyph.size, 1) << code;
      }
    }
  }
  struct Case {
    std::uint8_t code;
    const char* utf8;
    char ascii;
  };
  const Case cases[] = {
      {0, " ", ' '},   {32, " ", ' '},  {255, " ", ' '}, {201, "╔", '+'}, {205, "═", '-'},
      {186, "║", '|'}, {196, "─", '-'}, {179, "│", '|'}, {219, "█", '#'}, {176, "░", ':'},
      {177, "▒", ':'}, {7, "•", '*'},   {13, "♪", 'd'},  {27, "←", '<'},  {132, "ä", 'a'},
      {225, "ß", 's'}, {'A', "A", 'A'},
  };
  for (const Case& c : cases) {
    const Glyph utf8 = glyphOf(c.code, true);
    EXPECT_EQ(std::string(utf8.bytes.data(), utf8.size), c.utf8) << int{c.code};
    EXPECT_EQ(glyphOf(c.code, false).bytes[0], c.ascii) << int{c.code};
  }
}

TEST(Render, ChangesGoOutAsShortDeltas) {
  Renderer renderer;
  TextScreen screen;
  std::string full;
  renderer.render(screen, full);
  EXPECT_EQ(full.rfind("\x1b[0m\x1b[2J\x1b[H\x1b[0;37;40m" + std::string(80, ' ') + "\r\n", 0), 0u);

  struct Step {
    int row;
    int column;
    std::uint8_t attribute;
    const char* text;
    const char* bytes;
  };
  const Step steps[] = {
      {5, 10, 7, "X", "\x1b[5;10HX"},            // far away: absolute move
      {5, 11, 7, "Y", "Y"},                      // right neighbour: no move
      {5, 13, 7, "Z", " Z"},                     // one unchanged cell: written again
      {5, 30, 7, "W", "\x1b[16CW"},              // further on the same row
      {5, 80, 7, "R", "\x1b[49CR"},              // the last column: cursor now unknown
      {5, 78, 7, "Q", "\r\x1b[77CQ"},            // so no move relative to it
      {6, 1, 7, "V", "\r\nV"},                   // start of the next row
      {6, 2, 0x1E, "U", "\x1b[93;44mU"},         // colour change: only what differs
      {6, 3, 0x9E, "T", "\x1b[5mT"},             // blink on alone
      {7, 1, 0x07, "P", "\r\n\x1b[25;37;40mP"},  // back to normal
      {7, 2, 0x70, "O", "\x1b[7mO"},             // colours swapped: reverse video
      {7, 3, 0x07, "N", "\x1b[27mN"},            // and back
      {7, 4, 0x70, "M", "\x1b[7mM"},
      {7, 5, 0x74, "L", "\x1b[0;31;47mL"},          // anything else from reverse: reset
      {25, 80, 7, "S", "\x1b[25;80H\x1b[37;40mS"},  // last cell
  };
  for (const Step& step : steps) {
    screen.moveCursor(step.row, step.column);
    screen.setColour((step.attribute & 0x0F) | ((step.attribute & 0x80) != 0 ? 16 : 0),
                     (step.attribute >> 4) & 7);
    screen.printText(step.text);
    std::string bytes;
    renderer.render(screen, bytes);
    EXPECT_EQ(bytes, step.bytes) << step.text;
  }
}

TEST(Render, AsciiFallbackSendsOnlyAscii) {
  Renderer renderer({false, false});
  TextScreen screen;
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  screen.printText(all.substr(0, 80));
  screen.printText(all.substr(80, 80));
  screen.printText(all.substr(160, 80));
  screen.printText(all.substr(240));
  std::string bytes;
  renderer.render(screen, bytes);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte < 0x7F && (byte >= 0x20 || byte == 0x1b || byte == '\r' || byte == '\n'))
        << int{byte};
  }
}

TEST(Render, TooSmallMessageSaysBothSizes) {
  std::string bytes;
  appendTooSmallMessage({24, 80}, bytes);
  EXPECT_EQ(bytes,
            "\x1b[0m\x1b[2J\x1b[H"
            "The terminal must be at least 80 x 25; it is now 80 x 24.");
}

}  // namespace
}  // namespace zempral::render
