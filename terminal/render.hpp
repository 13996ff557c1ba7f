// SPDX-License-Identifier: MIT
// The terminal renderer: turns the text screen into the bytes that make a
// VT/xterm terminal show it. Pure: it keeps a shadow of what the terminal
// shows (cells, the colour it draws with, its cursor) and appends to a
// caller-owned string only what must change; the caller writes the bytes.
// Its cursor moves and colour changes are its own; what it may use (colours,
// bold for bright, blink, erase in the background colour, the character
// set) comes from the terminal's profile and the locale. Two cells count as
// the same when they look the same there: a blank shows only its background.
//
// Coordinates inside the renderer are 0-based terminal rows and columns
// (column 0 to 79); the screen sits at the top left of the terminal. A row
// window picks the screen rows shown, so a 24-row terminal can show 24 of
// the 25.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/environment.hpp"
#include "zempral/text_screen.hpp"

namespace zempral::render {

// How the terminal shows colours.
enum class ColourMode : std::uint8_t {
  none,        // attributes only: bold for bright, blink, reverse video for dark on light
  eight,       // SGR 30-37 and 40-47; bright foregrounds as bold, ended by SGR 22
  sixteen,     // bright foregrounds as SGR 90-97
  trueColour,  // SGR 38;2 and 48;2 with the PC palette
};

// The character set of the locale: UTF-8, Latin-1 (ISO 8859-1), Latin-9
// (ISO 8859-15, Latin-1 with the euro sign and seven other letters in eight
// places) or ASCII.
enum class Charset : std::uint8_t { utf8, latin1, latin9, ascii };

// What the terminal's profile lets the renderer use.
struct Vocabulary {
  ColourMode colours = ColourMode::sixteen;
  bool blink = true;               // SGR 5 shows (terminfo blink)
  bool backColourErase = false;    // erased cells take the current background (bce)
  bool eraseCharacters = false;    // CSI n X erases n cells (ech)
  bool lastColumnKeepsRow = true;  // writing the last column leaves the cursor on its row

  friend bool operator==(const Vocabulary&, const Vocabulary&) = default;
};

// The terminal's line-drawing set (the VT100's special graphics), used for
// boxes, lines, shades and blocks where the locale's character set has
// none: what makes it ready, the switch to it and back, and its characters
// as terminfo's acsc names them (pairs of the VT100's character and the
// terminal's).
struct LineDrawing {
  std::string ready;       // enacs, sent before the set is first used
  std::string enter;       // smacs
  std::string leave;       // rmacs
  std::string characters;  // acsc

  [[nodiscard]] bool usable() const noexcept {
    return !enter.empty() && !leave.empty() && !characters.empty();
  }
  friend bool operator==(const LineDrawing&, const LineDrawing&) = default;
};

// How the terminal wants its characters and colours.
struct Options {
  Charset charset = Charset::utf8;
  Vocabulary vocabulary;
  // A line feed moves down only: the terminal's output processing is off,
  // as in raw mode. Elsewhere (a console that adds a carriage return) line
  // feeds go only after a carriage return.
  bool lineFeedKeepsColumn = false;
  LineDrawing lineDrawing{};  // used only where the character set is not UTF-8

  friend bool operator==(const Options&, const Options&) = default;
};

// The character set of a locale's codeset name ("UTF-8", "ISO-8859-1", ...).
[[nodiscard]] Charset charsetOf(std::string_view codeset);

// The character set that a locale name states: its codeset ("de_DE.UTF-8@euro"
// states UTF-8), ASCII for "C", "POSIX" and no name; nullopt when the name
// states none ("de_DE", a path).
[[nodiscard]] std::optional<Charset> charsetOfLocaleName(std::string_view name);

// The name of the locale of the character classes in `environment`: the
// first of LC_ALL, LC_CTYPE and LANG that is set and not empty.
[[nodiscard]] std::string_view ctypeLocaleName(const Environment& environment);

// The locale's character set (LC_CTYPE from `environment`) with the
// terminal's vocabulary.
[[nodiscard]] Options optionsFromEnvironment(const Vocabulary& vocabulary,
                                             const Environment& environment);

// The terminal's size in character cells.
struct Size {
  int rows = 0;
  int columns = 0;

  [[nodiscard]] bool holdsScreen() const noexcept {
    return rows >= TextScreen::rows && columns >= TextScreen::columns;
  }
  friend bool operator==(const Size&, const Size&) = default;
};

// What the terminal shows, as far as the renderer knows.
struct TerminalView {
  std::optional<TextScreen::Cells> cells;  // nullopt: unknown, repaint everything
  std::optional<std::uint8_t> pen;         // attribute of the terminal's current SGR state
  bool reversed = false;                   // the pen shows its colours swapped (SGR 7)
  std::optional<bool> lineDrawing;         // the line-drawing set is on; nullopt: unknown
  int row = -1;                            // cursor, -1 when unknown
  int column = -1;
};

// The bytes that show one code page 437 code: its PC glyph in UTF-8 or in
// Latin-1 where Latin-1 has it, else a readable ASCII stand-in.
struct Glyph {
  std::array<char, 4> bytes{};
  std::uint8_t size = 0;
  bool lineDrawing = false;  // a character of the terminal's line-drawing set
};
[[nodiscard]] Glyph glyphOf(std::uint8_t code, Charset charset);

// The SGR parameters (without ESC [ and m) that select `attribute` from the
// terminal's default state: blink, foreground, background; on a terminal
// without colours bold, blink and reverse video. Empty when the default
// state shows it.
[[nodiscard]] std::string sgrParameters(std::uint8_t attribute, const Vocabulary& vocabulary);

// Some terminals ignore an SGR of more than this many parameters (mlterm one
// of 11).
inline constexpr std::size_t mostSgrParameters = 10;
// Appends the SGR of `parameters`, as two where they are more than
// mostSgrParameters.
void appendSgr(std::string& out, std::string_view parameters);

// The 24-bit colour of each PC colour (standard PC palette, brown not
// yellow) and the ANSI colour index (0-7) of the PC colours 0-7.
extern const std::array<std::uint32_t, 16> pcPalette;
extern const std::array<std::uint8_t, 8> ansiOfPc;

// The screen rows shown: rows [top, top + rows) of the screen (0-based) at
// terminal rows 0 to rows - 1.
struct Window {
  int top = 0;
  int rows = TextScreen::rows;

  friend bool operator==(const Window&, const Window&) = default;
};

class Renderer {
 public:
  explicit Renderer(Options options = {});

  // Appends what makes the terminal show `screen`, then takes it as the
  // shadow. Nothing is appended when the shadow equals the screen.
  void render(const TextScreen& screen, std::string& out);
  // Appends what makes the terminal show `screen` from an unknown state:
  // cleared with the default colours, then every cell.
  void repaint(const TextScreen& screen, std::string& out);

  // The terminal's content is no longer known: the next render repaints all.
  void forget();
  // The terminal is taken to show `screen`, its colour and cursor unknown.
  void assume(const TextScreen& screen);
  // The colour and cursor were changed by someone else.
  void forgetPenAndCursor();

  // Appends the shortest sequence that puts the cursor at terminal row,
  // column (0-based) and updates the shadow's cursor.
  void moveTo(int row, int column, std::string& out);

  // The terminal's size (until told: the window's). Where it is larger than
  // the window, the cells around the screen are painted PC black; a change
  // forgets the shadow.
  void setTerminalSize(Size size);

  // Shows the screen rows of `window` from now on. A change forgets the
  // shadow, so the next render repaints in full. Cells outside the window
  // are never written nor taken as shown.
  void setWindow(Window window);
  [[nodiscard]] Window window() const noexcept { return window_; }

  [[nodiscard]] const TerminalView& view() const noexcept { return view_; }
  [[nodiscard]] const Options& options() const noexcept { return options_; }

 private:
  void setPen(std::uint8_t attribute, std::string& out);
  void setColourPen(std::uint8_t attribute, std::string& out);
  [[nodiscard]] std::string colourChange(std::uint8_t old, std::uint8_t attribute) const;
  void setMonoPen(std::uint8_t attribute, std::string& out);
  void penForCell(const Cell& cell, std::string& out);
  [[nodiscard]] bool blank(const Cell& cell) const;
  [[nodiscard]] std::uint64_t lookOf(const Cell& cell) const;
  // `shownBlank`: the shadow is all blanks in this attribute.
  void lookAtRow(const TextScreen::Cells& wanted, int modelRow,
                 std::optional<std::uint8_t> shownBlank);
  void changesOnShown(const Cell* now, const Cell* was);
  void changesOnBlanks(const Cell* now, std::uint16_t shownBack);
  void findRun(const Cell* cells, int column);
  int drawGlyphsAhead(const TextScreen::Cells& wanted, int row, int column, std::string& out);
  // Draws the window's changes; stops (false) before a row once `out`
  // holds `limit` bytes, the shadow then left as it was. `shownBlank`: the
  // shadow is all blanks in this attribute.
  bool renderWindow(const TextScreen::Cells& wanted, std::string& out,
                    std::size_t limit = std::string::npos,
                    std::optional<std::uint8_t> shownBlank = std::nullopt);
  [[nodiscard]] bool gapRewritable(const Cell* cells, int from, int to, std::uint16_t penLook,
                                   std::uint16_t backLook) const;
  bool rewriteGap(const TextScreen::Cells& wanted, int row, int column, std::string& out);
  int eraseRun(const TextScreen::Cells& wanted, int row, int column, std::string& out);
  [[nodiscard]] bool hasSurround() const noexcept;
  [[nodiscard]] bool hasColours() const noexcept;
  [[nodiscard]] bool erasesInColour() const noexcept;
  [[nodiscard]] bool erasesBlanks() const noexcept;
  // Whether an erase draws a blank in `attribute`.
  [[nodiscard]] bool erasable(std::uint8_t attribute) const noexcept;
  [[nodiscard]] std::uint8_t fillAttribute(const TextScreen::Cells& wanted) const;
  void paintSurround(std::string& out);
  void redrawCleared(const TextScreen::Cells& wanted, std::string& out,
                     std::size_t limit = std::string::npos);
  void takeWindow(const TextScreen::Cells& wanted);
  void putCell(const Cell& cell, std::string& out);
  void takeLineDrawing();
  void setCharacterSet(const Glyph& glyph, std::string& out);
  void leaveLineDrawing(std::string& out);
  void appendGlyph(const Glyph& glyph, std::string& out);

  Options options_;
  Window window_;
  Size terminal_{};
  std::array<Glyph, 256> glyphs_{};
  std::array<std::uint32_t, 256> glyphKeys_{};  // by code: the glyph's bytes, 0 for a blank
  std::array<std::uint16_t, 256> backLooks_{};  // by attribute: what shows in a blank
  std::array<std::uint16_t, 256> penLooks_{};   // by attribute: what shows in any other cell
  bool usesLineDrawing_ = false;                // some glyphs are in the line-drawing set
  // The row being drawn, by column.
  struct RowLooks {
    static constexpr std::uint16_t noGlyphChange = 0xFFFF;  // above every pen look
    std::array<bool, TextScreen::columns> changed{};
    // A changed glyph's pen look, else noGlyphChange.
    std::array<std::uint16_t, TextScreen::columns> glyphLook{};
    int lastChange = -1;
    // The run of like cells last found for an erase: where it ends (-1: none
    // found in this row yet) and its last change.
    int runEnd = -1;
    int runLastChange = -1;
  };
  RowLooks row_;
  TerminalView view_;
};

}  // namespace zempral::render
