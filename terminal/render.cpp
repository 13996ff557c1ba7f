// SPDX-License-Identifier: MIT
#include "terminal/render.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zempral/cp437.hpp"

namespace zempral::render {

// PC colour order: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey; ANSI order swaps blue/red and cyan/brown(yellow).
constexpr std::array<std::uint8_t, 8> ansiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<std::uint32_t, 16> pcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int screenColumns = TextScreen::columns;

// ASCII stand-ins for terminals without UTF-8, 16 codes a line. Frames are
// + - |, blocks # and shades :, letters lose their accents.
constexpr std::string_view asciiLow =
    " OO*****#o#mfdd*"   // 0x00 blank, faces, suits, bullets, signs, notes, sun
    "><|!PS-|^v><L-^v";  // 0x10 triangles, arrows, pilcrow, section, right angle
constexpr std::string_view asciiHigh =
    "CueaaaaceeeiiiAA"   // 0x80 accented letters
    "EaAooouuyOUcLYPf"   // 0x90 accented letters, currency
    "aiounNao?--%%!<>"   // 0xA0 accented letters, fractions, guillemets
    "::#|++++++|+++++"   // 0xB0 shades, box drawing
    "++++-++++++++-++"   // 0xC0 box drawing
    "+++++++++++#####"   // 0xD0 box drawing, blocks
    "asGpSsutFOOd8oen"   // 0xE0 Greek letters, infinity, intersection
    "=+><()/~o..vn2# ";  // 0xF0 mathematics, degree, square, no-break space

constexpr char asciiOf(std::uint8_t code) {
  if (code < 0x20) return asciiLow[code];
  if (code == 0x7F) return '^';  // house
  if (code >= 0x80) return asciiHigh[code - 0x80u];
  return static_cast<char>(code);
}

constexpr bool isBlank(std::uint8_t code) {
  return code == 0 || code == ' ' || code == 0xFF;
}

void appendNumber(std::string& out, int value) {
  if (value < 0) {
    out += '-';
    value = -value;
  }
  std::array<char, 12> digits{};
  std::size_t size = 0;
  do {
    digits[size++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (size > 0) out += digits[--size];
}

// The decimal digits of a count that is not negative.
std::size_t digitsOf(int value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

void appendRgb(std::string& out, std::string_view prefix, std::uint32_t rgb) {
  out += prefix;
  appendNumber(out, static_cast<int>((rgb >> 16) & 0xFFu));
  out += ';';
  appendNumber(out, static_cast<int>((rgb >> 8) & 0xFFu));
  out += ';';
  appendNumber(out, static_cast<int>(rgb & 0xFFu));
}

constexpr int foregroundOf(std::uint8_t attribute) {
  return attribute & 0x0F;
}
constexpr int backgroundOf(std::uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}
constexpr bool blinks(std::uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

// How light a PC colour looks (Rec. 709 weights, in thousandths).
constexpr int lightnessOf(int colour) {
  const std::uint32_t rgb = pcPalette[static_cast<std::size_t>(colour)];
  return static_cast<int>(2126 * ((rgb >> 16) & 0xFFu) + 7152 * ((rgb >> 8) & 0xFFu) +
                          722 * (rgb & 0xFFu));
}

// The attributes a terminal without colours shows for a PC attribute: bold
// for a bright foreground, blink, and reverse video where the background is
// lighter than the foreground, so that dark-on-light stays told apart.
constexpr int monoBold = 1;
constexpr int monoBlink = 2;
constexpr int monoReverse = 4;
constexpr int monoOf(std::uint8_t attribute, bool blink) {
  int bits = foregroundOf(attribute) > 7 ? monoBold : 0;
  if (blink && blinks(attribute)) bits |= monoBlink;
  if (lightnessOf(backgroundOf(attribute)) > lightnessOf(foregroundOf(attribute))) {
    bits |= monoReverse;
  }
  return bits;
}

void appendSeparated(std::string& out, bool& first) {
  if (!first) out += ';';
  first = false;
}

void appendMono(std::string& out, int bits, bool& first) {
  const auto append = [&](int bit, char parameter) {
    if ((bits & bit) == 0) return;
    appendSeparated(out, first);
    out += parameter;
  };
  append(monoBold, '1');     // bold
  append(monoBlink, '5');    // blink
  append(monoReverse, '7');  // reverse video
}

// The foreground from another foreground (or from the default state, when
// `from` is negative).
void appendForeground(std::string& out, int colour, int from, ColourMode mode) {
  if (mode == ColourMode::trueColour) {
    appendRgb(out, "38;2;", pcPalette[static_cast<std::size_t>(colour)]);
    return;
  }
  const int ansi = ansiOfPc[static_cast<std::size_t>(colour & 7)];
  if (mode == ColourMode::sixteen) {
    appendNumber(out, (colour < 8 ? 30 : 90) + ansi);
    return;
  }
  if (colour > 7 && from < 8) out += "1;";   // bold: the bright form
  if (colour < 8 && from > 7) out += "22;";  // normal intensity
  appendNumber(out, 30 + ansi);
}

void appendBackground(std::string& out, int colour, ColourMode mode) {
  if (mode == ColourMode::trueColour) {
    appendRgb(out, "48;2;", pcPalette[static_cast<std::size_t>(colour)]);
    return;
  }
  appendNumber(out, 40 + ansiOfPc[static_cast<std::size_t>(colour)]);
}

// Cursor movement sequences, and their sizes for choosing among them
// before any is built.
void appendCursorPosition(std::string& out, int row, int column) {
  if (row == 0 && column == 0) {
    out += "\x1b[H";  // CUP home
    return;
  }
  out += "\x1b[";  // CUP row;column
  appendNumber(out, row + 1);
  if (column > 0) {
    out += ';';
    appendNumber(out, column + 1);
  }
  out += 'H';
}

std::size_t cursorPositionSize(int row, int column) {
  if (row == 0 && column == 0) return 3;
  return 3 + digitsOf(row + 1) + (column > 0 ? 1 + digitsOf(column + 1) : 0);
}

void appendRelative(std::string& out, int count, char final) {
  out += "\x1b[";  // CUF/CUB/CUU/CUD by count; by one without it
  if (count != 1) appendNumber(out, count);
  out += final;
}

std::size_t relativeSize(int count) {
  return count == 1 ? 3 : 3 + digitsOf(count);
}

std::size_t indexOf(int row, int column) {
  return static_cast<std::size_t>(row * screenColumns + column);
}

}  // namespace

Charset charsetOf(std::string_view codeset) {
  std::string name;
  for (const char c : codeset) {
    if (c != '-' && c != '_')
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (name == "utf8") return Charset::utf8;
  if (name == "iso88591") return Charset::latin1;
  if (name == "iso885915") return Charset::latin9;
  return Charset::ascii;
}

std::optional<Charset> charsetOfLocaleName(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") return Charset::ascii;
  if (name.find('/') != std::string_view::npos) return std::nullopt;  // a locale file
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  if (codeset.empty()) return std::nullopt;
  return charsetOf(codeset);
}

std::string_view ctypeLocaleName(const Environment& environment) {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = environment(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

namespace {

// Whether `character` is one byte of the Latin-1 or Latin-9 character set.
constexpr bool inLatinCharset(char32_t character, Charset charset) {
  if (charset != Charset::latin1 && charset != Charset::latin9) return false;
  if (character < 0xA0 || character > 0xFF) return false;
  if (charset == Charset::latin1) return true;
  // The eight places where Latin-9 holds other characters than Latin-1.
  constexpr std::array<char32_t, 8> replaced = {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE};
  return std::find(replaced.begin(), replaced.end(), character) == replaced.end();
}

// Codes 0, 32 and 255 are blanks. No code below 32 is ever sent raw (the
// bell 7, the format controls 9 to 13, ESC 27 and 28 to 31 included): each
// shows its PC glyph from the code page table, as the PC display does for
// such a byte in its text buffer. Latin-1 takes the glyphs it has (letters
// with accents, the pilcrow, the section sign, the middle dot) as one byte.
constexpr Glyph glyphFor(std::uint8_t code, Charset charset) {
  Glyph glyph;
  glyph.size = 1;
  const char32_t character = cp437::glyphs[code];
  if (isBlank(code)) {
    glyph.bytes[0] = ' ';
  } else if (charset == Charset::utf8) {
    glyph.size = static_cast<std::uint8_t>(cp437::encodeUtf8(character, glyph.bytes));
  } else if (inLatinCharset(character, charset)) {
    glyph.bytes[0] = static_cast<char>(character);
  } else {
    glyph.bytes[0] = asciiOf(code);
  }
  return glyph;
}

// Each code's glyph in one character set, and its bytes as one number (0
// for a blank; no glyph holds a zero byte, so the bytes tell the size too).
struct GlyphTable {
  std::array<Glyph, 256> glyphs{};
  std::array<std::uint32_t, 256> keys{};
};

constexpr GlyphTable glyphTableOf(Charset charset) {
  GlyphTable table;
  for (std::size_t code = 0; code < table.glyphs.size(); ++code) {
    const Glyph glyph = glyphFor(static_cast<std::uint8_t>(code), charset);
    table.glyphs[code] = glyph;
    if (glyph.size == 1 && glyph.bytes[0] == ' ') continue;  // a blank
    std::uint32_t bytes = 0;
    for (std::size_t i = 0; i < glyph.size; ++i) {
      bytes = (bytes << 8) | static_cast<unsigned char>(glyph.bytes[i]);
    }
    table.keys[code] = bytes;
  }
  return table;
}

// The tables of every character set, by Charset, made when the program is
// compiled.
constexpr std::array<GlyphTable, 4> glyphTables = {
    glyphTableOf(Charset::utf8), glyphTableOf(Charset::latin1), glyphTableOf(Charset::latin9),
    glyphTableOf(Charset::ascii)};

// What of each attribute shows in a blank cell (back) and in any other
// (pen), with and without colours and blink.
struct LookTable {
  std::array<std::uint16_t, 256> back{};
  std::array<std::uint16_t, 256> pen{};
};

constexpr LookTable lookTableOf(bool colours, bool blink) {
  LookTable table;
  for (std::size_t value = 0; value < 256; ++value) {
    const auto attribute = static_cast<std::uint8_t>(value);
    if (colours) {
      table.back[value] = static_cast<std::uint16_t>(backgroundOf(attribute));
      table.pen[value] = blink ? attribute : attribute & 0x7F;
    } else {
      table.back[value] = static_cast<std::uint16_t>(monoOf(attribute, false) & monoReverse);
      table.pen[value] = static_cast<std::uint16_t>(monoOf(attribute, blink));
    }
  }
  return table;
}

// By colours * 2 + blink.
constexpr std::array<LookTable, 4> lookTables = {lookTableOf(false, false),
                                                 lookTableOf(false, true), lookTableOf(true, false),
                                                 lookTableOf(true, true)};

}  // namespace

Glyph glyphOf(std::uint8_t code, Charset charset) {
  return glyphTables[static_cast<std::size_t>(charset)].glyphs[code];
}

std::string sgrParameters(std::uint8_t attribute, const Vocabulary& vocabulary) {
  std::string out;
  bool first = true;
  if (vocabulary.colours == ColourMode::none) {
    appendMono(out, monoOf(attribute, vocabulary.blink), first);
    return out;
  }
  if (vocabulary.blink && blinks(attribute)) out += "5;";  // SGR blink
  appendForeground(out, foregroundOf(attribute), -1, vocabulary.colours);
  out += ';';
  appendBackground(out, backgroundOf(attribute), vocabulary.colours);
  return out;
}

namespace {

// Where the parameters are split into two SGRs: before a 24-bit background
// where they are too many (only a 24-bit foreground and background together
// are), else nowhere.
std::size_t sgrSplit(std::string_view parameters) {
  const auto separators =
      static_cast<std::size_t>(std::count(parameters.begin(), parameters.end(), ';'));
  if (separators < mostSgrParameters) return std::string_view::npos;
  return parameters.rfind(";48;2;");
}

// The bytes of the SGR (or the two) that appendSgr makes of `parameters`.
std::size_t sgrSize(std::string_view parameters) {
  constexpr std::size_t split = 3;  // "m", ESC, "[" in place of a ";"
  return parameters.size() + (sgrSplit(parameters) != std::string_view::npos ? split : 0);
}

}  // namespace

void appendSgr(std::string& out, std::string_view parameters) {
  const std::size_t background = sgrSplit(parameters);
  out += "\x1b[";  // SGR: select graphic rendition
  if (background != std::string_view::npos) {
    out += parameters.substr(0, background);
    out += "m\x1b[";  // the background's SGR
    out += parameters.substr(background + 1);
  } else {
    out += parameters;
  }
  out += 'm';
}

namespace {

// The VT100 line-drawing character that stands for each code page 437 box,
// shade and block character from 0xB0 to 0xDF: double lines as their single
// forms, every shade as the checkerboard, every block as the solid one.
constexpr std::uint8_t firstLineDrawingCode = 0xB0;
constexpr std::string_view vt100LineDrawing =
    "aaax"          // 0xB0 shades, vertical line
    "uuukkuxkjjjk"  // 0xB4 right tees and corners
    "mvwtqntt"      // 0xC0 corners, tees, line, cross
    "mlvwtqnv"      // 0xC8 double corners, tees, line, cross
    "vwwmmllnn"     // 0xD0 mixed tees, corners and crosses
    "jl"            // 0xD9 corners
    "00000";        // 0xDB blocks
static_assert(vt100LineDrawing.size() == 0xE0 - firstLineDrawingCode);

// The terminal's character for the VT100 line-drawing `character`, from
// the pairs of acsc; 0 where the terminal has none.
char terminalCharacterOf(std::string_view pairs, char character) {
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (pairs[at] == character) return pairs[at + 1];
  }
  return 0;
}

bool isBlankGlyph(const Glyph& glyph) {
  return glyph.size == 1 && glyph.bytes[0] == ' ';
}

}  // namespace

// Where the character set has no box characters, boxes, lines, shades and
// blocks go through the line-drawing set of a terminal that has one. Their
// look is told from any other glyph of the same byte.
void Renderer::takeLineDrawing() {
  const LineDrawing& lineDrawing = options_.lineDrawing;
  if (options_.charset == Charset::utf8 || !lineDrawing.usable()) return;
  for (std::size_t at = 0; at < vt100LineDrawing.size(); ++at) {
    const char character = terminalCharacterOf(lineDrawing.characters, vt100LineDrawing[at]);
    if (character == 0) continue;
    const std::size_t code = firstLineDrawingCode + at;
    glyphs_[code] = Glyph{{character}, 1, true};
    constexpr std::uint32_t lineDrawingKey = 0xAC00;  // no character set's glyph begins with 0xAC
    glyphKeys_[code] = lineDrawingKey | static_cast<unsigned char>(character);
    usesLineDrawing_ = true;
  }
}

// Appends the switch into or out of the line-drawing set that `glyph` needs;
// a blank shows alike in both.
// Where the set is not known (the first frame, after a resize or a child
// program), it is made ready first.
void Renderer::setCharacterSet(const Glyph& glyph, std::string& out) {
  if (view_.lineDrawing == glyph.lineDrawing || isBlankGlyph(glyph)) return;
  const LineDrawing& lineDrawing = options_.lineDrawing;
  if (!view_.lineDrawing && glyph.lineDrawing) out += lineDrawing.ready;
  out += glyph.lineDrawing ? lineDrawing.enter : lineDrawing.leave;
  view_.lineDrawing = glyph.lineDrawing;
}

// Every frame ends in the normal set, so that whatever writes to the
// terminal next (a message, a report, a child program) writes letters.
void Renderer::leaveLineDrawing(std::string& out) {
  if (view_.lineDrawing != true) return;
  out += options_.lineDrawing.leave;
  view_.lineDrawing = false;
}

void Renderer::appendGlyph(const Glyph& glyph, std::string& out) {
  if (usesLineDrawing_) setCharacterSet(glyph, out);
  out.append(glyph.bytes.data(), glyph.size);
}

// Each code's glyph, and what of a cell shows as one number: the glyph's
// bytes above what of the attribute shows with it.
Renderer::Renderer(Options options) : options_(std::move(options)) {
  const GlyphTable& glyphs = glyphTables[static_cast<std::size_t>(options_.charset)];
  glyphs_ = glyphs.glyphs;
  glyphKeys_ = glyphs.keys;
  const Vocabulary& vocabulary = options_.vocabulary;
  const LookTable& looks =
      lookTables[(vocabulary.colours != ColourMode::none ? 2U : 0U) + (vocabulary.blink ? 1U : 0U)];
  backLooks_ = looks.back;
  penLooks_ = looks.pen;
  takeLineDrawing();
}

void Renderer::forget() {
  view_ = TerminalView{};
}

void Renderer::assume(const TextScreen& screen) {
  view_ = TerminalView{};
  view_.cells = screen.state().cells;
}

void Renderer::forgetPenAndCursor() {
  view_.pen.reset();
  view_.lineDrawing.reset();
  view_.row = -1;
  view_.column = -1;
}

namespace {

// The reverse-video switch that turns the pen `from` into `to`, when one
// does: the two colours swapped, all within the colours that a background
// can take, with blink switched too where it shows and changes. The menu's
// highlight moves this way.
std::optional<std::string> reverseSwitch(std::uint8_t from, std::uint8_t to, bool reversed,
                                         bool blinkShows) {
  const bool swapped =
      foregroundOf(to) == backgroundOf(from) && backgroundOf(to) == foregroundOf(from);
  if (!swapped || foregroundOf(from) > 7) return std::nullopt;
  std::string parameters = reversed ? "27" : "7";  // reverse video off / on
  if (blinkShows && blinks(to) != blinks(from)) parameters += blinks(to) ? ";5" : ";25";
  return parameters;
}

}  // namespace

bool Renderer::blank(const Cell& cell) const {
  return glyphKeys_[cell.character] == 0;
}

std::uint64_t Renderer::lookOf(const Cell& cell) const {
  const std::uint64_t glyph = glyphKeys_[cell.character];
  return glyph == 0 ? backLooks_[cell.attribute] : (glyph << 16) | penLooks_[cell.attribute];
}

void Renderer::setPen(std::uint8_t attribute, std::string& out) {
  if (view_.pen && penLooks_[*view_.pen] == penLooks_[attribute]) {
    view_.pen = attribute;  // it shows the same: nothing to send
    return;
  }
  if (options_.vocabulary.colours == ColourMode::none) {
    setMonoPen(attribute, out);
  } else {
    setColourPen(attribute, out);
  }
  view_.pen = attribute;
}

// A blank needs only its background: the pen it finds does when that shows
// the same.
void Renderer::penForCell(const Cell& cell, std::string& out) {
  if (view_.pen) {
    if (blank(cell) && backLooks_[*view_.pen] == backLooks_[cell.attribute]) return;
    if (penLooks_[*view_.pen] == penLooks_[cell.attribute]) {
      view_.pen = cell.attribute;  // it shows the same: nothing to send
      return;
    }
  }
  setPen(cell.attribute, out);
}

// Attributes only: added where the new pen only adds, else reset first.
void Renderer::setMonoPen(std::uint8_t attribute, std::string& out) {
  const bool blink = options_.vocabulary.blink;
  const int wanted = monoOf(attribute, blink);
  const int old = view_.pen ? monoOf(*view_.pen, blink) : -1;
  out += "\x1b[";  // SGR
  bool first = true;
  if (old < 0 || (old & ~wanted) != 0) {
    out += '0';  // reset
    first = false;
    appendMono(out, wanted, first);
  } else {
    appendMono(out, wanted & ~old, first);
  }
  out += 'm';
}

// The parameters that change the straight pen `old` into `attribute`.
std::string Renderer::colourChange(std::uint8_t old, std::uint8_t attribute) const {
  const Vocabulary& vocabulary = options_.vocabulary;
  std::string out;
  bool first = true;
  if (vocabulary.blink && blinks(old) != blinks(attribute)) {
    appendSeparated(out, first);
    out += blinks(attribute) ? "5" : "25";  // blink on / off
  }
  if (foregroundOf(old) != foregroundOf(attribute)) {
    appendSeparated(out, first);
    appendForeground(out, foregroundOf(attribute), foregroundOf(old), vocabulary.colours);
  }
  if (backgroundOf(old) != backgroundOf(attribute)) {
    appendSeparated(out, first);
    appendBackground(out, backgroundOf(attribute), vocabulary.colours);
  }
  return out;
}

// The shortest of a reverse-video switch, a change from the pen and a reset
// followed by the whole attribute.
void Renderer::setColourPen(std::uint8_t attribute, std::string& out) {
  const Vocabulary& vocabulary = options_.vocabulary;
  std::string best = "0;" + sgrParameters(attribute, vocabulary);  // reset, then the whole
  bool reversed = false;
  if (view_.pen) {
    const auto reverse = reverseSwitch(*view_.pen, attribute, view_.reversed, vocabulary.blink);
    if (reverse && sgrSize(*reverse) < sgrSize(best)) {
      best = *reverse;
      reversed = !view_.reversed;
    }
    if (!view_.reversed) {
      std::string change = colourChange(*view_.pen, attribute);
      if (sgrSize(change) < sgrSize(best)) {
        best = std::move(change);
        reversed = false;
      }
    }
  }
  appendSgr(out, best);
  view_.reversed = reversed;
}

namespace {

// A cursor move as a vertical part (none, line feeds or a relative move up
// or down) and a horizontal part (none, a relative move from the column,
// backspaces, or a carriage return and a move right). The carriage return goes first, so
// that a line feed after it lands in column 0 whether or not the terminal
// adds a carriage return of its own to it.
enum class Vertical : std::uint8_t { none, lineFeeds, relative };
enum class Horizontal : std::uint8_t { none, relative, carriageReturn, backspaces };

struct Move {
  Vertical vertical = Vertical::none;
  Horizontal horizontal = Horizontal::none;
  std::size_t size = 0;
  bool absolute = true;  // the absolute position instead of both parts
};

// Appends `move` from the cursor at `from` to row, column.
void appendMove(const Move& move, int fromRow, int fromColumn, int row, int column,
                std::string& out) {
  if (move.absolute) {
    appendCursorPosition(out, row, column);
    return;
  }
  if (move.horizontal == Horizontal::carriageReturn) out += '\r';
  const int down = row - fromRow;
  if (move.vertical == Vertical::lineFeeds) out.append(static_cast<std::size_t>(down), '\n');
  if (move.vertical == Vertical::relative) {
    appendRelative(out, down > 0 ? down : -down, down > 0 ? 'B' : 'A');  // CUD / CUU
  }
  if (move.horizontal == Horizontal::carriageReturn && column > 0) appendRelative(out, column, 'C');
  if (move.horizontal == Horizontal::backspaces) {
    out.append(static_cast<std::size_t>(fromColumn - column), '\b');  // BS: one column left each
  }
  if (move.horizontal == Horizontal::relative) {
    if (column > fromColumn) {
      appendRelative(out, column - fromColumn, 'C');  // CUF
    } else {
      appendRelative(out, fromColumn - column, 'D');  // CUB
    }
  }
}

}  // namespace

namespace {

// The bytes of a vertical part that goes `down` rows (up when negative);
// nullopt where it cannot.
std::optional<std::size_t> verticalSize(Vertical vertical, int down) {
  switch (vertical) {
    case Vertical::none:
      if (down == 0) return 0;
      break;
    case Vertical::lineFeeds:
      if (down > 0) return static_cast<std::size_t>(down);
      break;
    case Vertical::relative:
      if (down != 0) return relativeSize(std::abs(down));
      break;
  }
  return std::nullopt;
}

// The bytes of a horizontal part from column `from` (-1: not known) to
// `to`; nullopt where it cannot.
std::optional<std::size_t> horizontalSize(Horizontal horizontal, int from, int to) {
  if (horizontal == Horizontal::carriageReturn) return to == 0 ? 1 : 1 + relativeSize(to);
  if (from < 0) return std::nullopt;
  if (horizontal == Horizontal::none) {
    if (from == to) return 0;
    return std::nullopt;
  }
  if (horizontal == Horizontal::backspaces) {
    if (to < from) return static_cast<std::size_t>(from - to);
    return std::nullopt;
  }
  if (from == to) return std::nullopt;
  return relativeSize(std::abs(to - from));
}

}  // namespace

// The shortest move from the shadow's cursor that the terminal understands,
// the absolute position where none is shorter.
void Renderer::moveTo(int row, int column, std::string& out) {
  if (view_.row == row && view_.column == column) return;
  Move best{Vertical::none, Horizontal::none, cursorPositionSize(row, column), true};
  if (view_.row >= 0) {
    for (const Vertical vertical : {Vertical::none, Vertical::lineFeeds, Vertical::relative}) {
      const auto up = verticalSize(vertical, row - view_.row);
      if (!up) continue;
      for (const Horizontal horizontal : {Horizontal::none, Horizontal::relative,
                                          Horizontal::carriageReturn, Horizontal::backspaces}) {
        const auto across = horizontalSize(horizontal, view_.column, column);
        // A line feed keeps the column only where the terminal adds no
        // carriage return to it.
        const bool keepsColumn = vertical != Vertical::lineFeeds ||
                                 horizontal == Horizontal::carriageReturn ||
                                 options_.lineFeedKeepsColumn;
        if (across && keepsColumn && *up + *across < best.size) {
          best = {vertical, horizontal, *up + *across, false};
        }
      }
    }
  }
  appendMove(best, view_.row, view_.column, row, column, out);
  view_.row = row;
  view_.column = column;
}

// Whether the unchanged cells from `from` to `to` (of `cells`, a row) are
// shorter written again than moved over, and look the same in the pen
// (`penLook`, `backLook`) that the cursor brings.
bool Renderer::gapRewritable(const Cell* cells, int from, int to, std::uint16_t penLook,
                             std::uint16_t backLook) const {
  const std::size_t limit = relativeSize(to - from);
  std::size_t bytes = 0;
  for (int at = from; at < to; ++at) {
    // A blank looks the same by its background, any other cell by the pen's look.
    const Cell cell = cells[at];
    const bool same = glyphKeys_[cell.character] == 0 ? backLooks_[cell.attribute] == backLook
                                                      : penLooks_[cell.attribute] == penLook;
    bytes += glyphs_[cell.character].size;
    if (!same || bytes >= limit) return false;
  }
  return true;
}

// Instead of moving right over a few unchanged cells, writes them again when
// that is shorter and needs no colour change.
bool Renderer::rewriteGap(const TextScreen::Cells& wanted, int row, int column, std::string& out) {
  if (view_.row != row || view_.column < 0 || view_.column >= column || !view_.pen) return false;
  const Cell* cells = &wanted[indexOf(window_.top + row, 0)];
  if (!gapRewritable(cells, view_.column, column, penLooks_[*view_.pen], backLooks_[*view_.pen])) {
    return false;
  }
  for (int at = view_.column; at < column; ++at) appendGlyph(glyphs_[cells[at].character], out);
  view_.column = column;  // the gap ends before `column`, which lies on the screen
  return true;
}

// Where erased cells look like the blank there: draws the blank run that
// starts at `column` (of the window's `row`) by erasing, when that is
// shorter than writing its changed cells. Returns the cells done, 0 when
// nothing was erased.
int Renderer::eraseRun(const TextScreen::Cells& wanted, int row, int column, std::string& out) {
  const Cell& first = wanted[indexOf(window_.top + row, column)];
  if (!blank(first) || !erasable(first.attribute)) return 0;
  // Erases come in the order of their columns: a run found for one holds
  // the later ones up to its end.
  if (column >= row_.runEnd) findRun(&wanted[indexOf(window_.top + row, 0)], column);
  const int end = row_.runEnd;
  const int last = std::max(column, row_.runLastChange);
  const int length = last - column + 1;
  const bool moreChanges = row_.lastChange > last;
  // Erase in line reaches the terminal's right edge: right only where that
  // is the screen's, or where the surround's black is the colour erased.
  const bool toEdge = end == screenColumns && (terminal_.columns <= screenColumns ||
                                               !hasColours() || backgroundOf(first.attribute) == 0);
  constexpr std::string_view eraseToEnd = "\x1b[K";  // EL: erase to the end of the line
  std::size_t cost = 0;
  if (toEdge) {
    cost = eraseToEnd.size();
  } else if (options_.vocabulary.eraseCharacters) {
    // ECH with `length`, the cursor stays; a move past the run if more follows.
    cost = relativeSize(length) + (moreChanges ? relativeSize(length) : 0);
  } else {
    return 0;
  }
  if (cost >= static_cast<std::size_t>(length)) return 0;
  if (!rewriteGap(wanted, row, column, out)) moveTo(row, column, out);
  penForCell(first, out);
  if (view_.reversed) return 0;  // the colour an erase takes under reverse video varies
  if (toEdge) {
    out += eraseToEnd;
    return screenColumns - column;
  }
  appendRelative(out, length, 'X');  // ECH: erase `length` cells
  return length;
}

void Renderer::putCell(const Cell& cell, std::string& out) {
  appendGlyph(glyphs_[cell.character], out);
  // Auto-wrap is off, so the cursor stays put after the last column of an
  // 80-column terminal but moves on in a wider one: unknown either way.
  if (view_.column + 1 < screenColumns) {
    ++view_.column;
    return;
  }
  view_.column = -1;
  if (!options_.vocabulary.lastColumnKeepsRow) view_.row = -1;
}

// What of the model's `row` changes: for each column whether it does, the
// end of the run of cells that look like it and the last change in that
// run (-1: none), and the row's last change.
void Renderer::lookAtRow(const TextScreen::Cells& wanted, int modelRow,
                         std::optional<std::uint8_t> shownBlank) {
  const Cell* now = &wanted[indexOf(modelRow, 0)];
  const Cell* was = &(*view_.cells)[indexOf(modelRow, 0)];
  row_.lastChange = -1;
  row_.runEnd = -1;
  // A cell is its two bytes, so a row is compared as one block of memory.
  static_assert(sizeof(Cell) == 2 && std::has_unique_object_representations_v<Cell>);
  if (std::memcmp(now, was, screenColumns * sizeof(Cell)) == 0) return;  // nothing changes
  if (shownBlank) {
    changesOnBlanks(now, backLooks_[*shownBlank]);
  } else {
    changesOnShown(now, was);
  }
}

// The changes of a row against the shadow's row `was`.
void Renderer::changesOnShown(const Cell* now, const Cell* was) {
  int lastChange = -1;
  for (std::size_t column = 0; column < screenColumns; ++column) {
    // Equal cells look the same; a blank never looks like a glyph, so each
    // kind is told apart by its own part of the look.
    const Cell cell = now[column];
    const Cell old = was[column];
    bool changed = false;
    std::uint16_t glyphLook = RowLooks::noGlyphChange;
    if (std::bit_cast<std::uint16_t>(cell) != std::bit_cast<std::uint16_t>(old)) {
      const std::uint32_t glyph = glyphKeys_[cell.character];
      if (glyph == 0) {
        changed = glyphKeys_[old.character] != 0 ||
                  backLooks_[cell.attribute] != backLooks_[old.attribute];
      } else {
        changed = glyph != glyphKeys_[old.character] ||
                  penLooks_[cell.attribute] != penLooks_[old.attribute];
        if (changed) glyphLook = penLooks_[cell.attribute];
      }
    }
    row_.changed[column] = changed;
    row_.glyphLook[column] = glyphLook;
    if (changed) lastChange = static_cast<int>(column);
  }
  row_.lastChange = lastChange;
}

// The changes of a row against a shadow of blanks whose background shows as
// `shownBack`: every glyph, and the blanks whose background shows otherwise.
void Renderer::changesOnBlanks(const Cell* now, std::uint16_t shownBack) {
  int lastChange = -1;
  for (std::size_t column = 0; column < screenColumns; ++column) {
    const Cell cell = now[column];
    bool changed = true;
    std::uint16_t glyphLook = RowLooks::noGlyphChange;
    if (glyphKeys_[cell.character] == 0) {
      changed = backLooks_[cell.attribute] != shownBack;
    } else {
      glyphLook = penLooks_[cell.attribute];
    }
    row_.changed[column] = changed;
    row_.glyphLook[column] = glyphLook;
    if (changed) lastChange = static_cast<int>(column);
  }
  row_.lastChange = lastChange;
}

// The run of cells from `column` of the row `cells` on that look like the
// one there: where it ends and its last change (-1: none).
void Renderer::findRun(const Cell* cells, int column) {
  const std::uint64_t look = lookOf(cells[column]);
  int end = column;
  int lastChange = -1;
  while (end < screenColumns && lookOf(cells[end]) == look) {
    if (row_.changed[static_cast<std::size_t>(end)]) lastChange = end;
    ++end;
  }
  row_.runEnd = end;
  row_.runLastChange = lastChange;
}

// After a glyph drawn at `column`: the changed glyphs that follow while the
// pen shows them as it is, the most common cells of a frame, drawn without
// the general path's checks and appended at once. Unchanged cells between
// two such glyphs are written again or moved over as the general path
// would. Returns the last column drawn.
int Renderer::drawGlyphsAhead(const TextScreen::Cells& wanted, int row, int column,
                              std::string& out) {
  if (!view_.pen || view_.column != column + 1) return column;
  const std::uint16_t look = penLooks_[*view_.pen];
  const std::uint16_t backLook = backLooks_[*view_.pen];
  const Cell* cells = &wanted[indexOf(window_.top + row, 0)];
  const int last = row_.lastChange;           // the run ends there at the latest, so on the screen
  std::array<char, 4 * screenColumns> bytes;  // written before it is read
  std::size_t size = 0;
  const auto put = [&](int at) {
    const Glyph& glyph = glyphs_[cells[at].character];
    if (usesLineDrawing_) {  // a switch of the set goes out in its place
      out.append(bytes.data(), size);
      size = 0;
      setCharacterSet(glyph, out);
    }
    std::copy_n(glyph.bytes.begin(), glyph.bytes.size(), bytes.begin() + size);
    size += glyph.size;
  };
  int drawn = column;
  int at = column + 1;  // the cursor
  while (at <= last) {
    if (row_.glyphLook[static_cast<std::size_t>(at)] == look) {
      put(at);
      drawn = at++;
      continue;
    }
    if (row_.changed[static_cast<std::size_t>(at)]) break;  // a change for the general path
    int next = at + 1;  // the next change, at the row's last one at the latest
    while (!row_.changed[static_cast<std::size_t>(next)]) ++next;
    if (row_.glyphLook[static_cast<std::size_t>(next)] != look) break;
    if (gapRewritable(cells, at, next, look, backLook)) {
      while (at < next) put(at++);
      continue;
    }
    out.append(bytes.data(), size);
    size = 0;
    view_.column = at;
    moveTo(row, next, out);
    at = next;
  }
  if (drawn == column) return column;
  out.append(bytes.data(), size);
  view_.pen = cells[drawn].attribute;
  // Auto-wrap is off: after the last column of the screen the cursor is
  // unknown, as putCell tells.
  view_.column = drawn + 1 < screenColumns ? drawn + 1 : -1;
  if (view_.column < 0 && !options_.vocabulary.lastColumnKeepsRow) view_.row = -1;
  return drawn;
}

bool Renderer::renderWindow(const TextScreen::Cells& wanted, std::string& out, std::size_t limit,
                            std::optional<std::uint8_t> shownBlank) {
  const bool erases = erasesBlanks();
  for (int row = 0; row < window_.rows; ++row) {
    if (out.size() >= limit) return false;
    lookAtRow(wanted, window_.top + row, shownBlank);
    for (int column = 0; column <= row_.lastChange; ++column) {
      if (!row_.changed[static_cast<std::size_t>(column)]) continue;
      const Cell& cell = wanted[indexOf(window_.top + row, column)];
      // Most cells are a glyph where the cursor stands: the checks here are
      // the first ones of the calls they spare.
      if (erases && blank(cell)) {
        const int erased = eraseRun(wanted, row, column, out);
        if (erased > 0) {
          column += erased - 1;
          continue;
        }
      }
      if ((view_.row != row || view_.column != column) && !rewriteGap(wanted, row, column, out)) {
        moveTo(row, column, out);
      }
      penForCell(cell, out);
      putCell(cell, out);
      column = drawGlyphsAhead(wanted, row, column, out);
    }
  }
  leaveLineDrawing(out);
  takeWindow(wanted);
  return true;
}

// Where erase takes the background colour, a frame that changes most of the
// screen may be shorter drawn afresh on a cleared screen: both are built and
// the shorter is sent.
void Renderer::render(const TextScreen& screen, std::string& out) {
  if (!view_.cells) {
    repaint(screen, out);
    return;
  }
  if (!erasesBlanks()) {
    renderWindow(screen.state().cells, out);
    return;
  }
  const TerminalView before = view_;
  std::string changes;
  renderWindow(screen.state().cells, changes);
  const TerminalView changed = std::exchange(view_, before);
  // The cleared redraw is given up once it is no shorter than the changes.
  std::string cleared;
  redrawCleared(screen.state().cells, cleared, changes.size());
  if (changes.size() <= cleared.size()) {
    view_ = changed;
    out += changes;
  } else {
    out += cleared;
  }
}

bool Renderer::hasColours() const noexcept {
  return options_.vocabulary.colours != ColourMode::none;
}

bool Renderer::erasesInColour() const noexcept {
  return options_.vocabulary.backColourErase && hasColours();
}

// Without colours a blank shows only whether it is reversed, and an erase
// by a pen that is not leaves blanks that are not: those can be erased on
// any terminal.
bool Renderer::erasesBlanks() const noexcept {
  return erasesInColour() || !hasColours();
}

bool Renderer::erasable(std::uint8_t attribute) const noexcept {
  return erasesInColour() || (!hasColours() && backLooks_[attribute] == 0);
}

// Takes the window's rows of `wanted` into the shadow; rows outside it stay
// as they were, never compared.
void Renderer::takeWindow(const TextScreen::Cells& wanted) {
  if (!view_.cells) view_.cells.emplace();
  const auto begin = wanted.begin() + window_.top * screenColumns;
  std::copy(begin, begin + window_.rows * screenColumns,
            view_.cells->begin() + window_.top * screenColumns);
}

void Renderer::setWindow(Window window) {
  assert(window.top >= 0 && window.rows > 0 && window.top + window.rows <= TextScreen::rows);
  if (window == window_) return;
  window_ = window;
  forget();
}

void Renderer::setTerminalSize(Size size) {
  if (size == terminal_) return;
  terminal_ = size;
  forget();
}

bool Renderer::hasSurround() const noexcept {
  return hasColours() && (terminal_.columns > screenColumns ||
                          (terminal_.columns > 0 && terminal_.rows > window_.rows));
}

// The colour a full repaint clears with: the most frequent attribute of the
// blanks that an erase can draw, black when the surround shows.
std::uint8_t Renderer::fillAttribute(const TextScreen::Cells& wanted) const {
  std::array<int, 256> counts{};
  const auto begin = wanted.begin() + window_.top * screenColumns;
  const auto end = begin + window_.rows * screenColumns;
  for (auto cell = begin; cell != end; ++cell) {
    const bool erasableBlank = glyphKeys_[cell->character] == 0 && erasable(cell->attribute);
    counts[cell->attribute] += erasableBlank ? 1 : 0;
  }
  if (hasSurround()) {  // only blanks on black
    for (std::size_t attribute = 0; attribute < counts.size(); ++attribute) {
      if (backgroundOf(static_cast<std::uint8_t>(attribute)) != 0) counts[attribute] = 0;
    }
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  return *most > 0 ? static_cast<std::uint8_t>(most - counts.begin()) : std::uint8_t{7};
}

// PC black around the screen, for a terminal whose erase does not take it.
void Renderer::paintSurround(std::string& out) {
  if (!hasSurround()) return;
  for (int row = 0; row < terminal_.rows; ++row) {
    const int from = row < window_.rows ? screenColumns : 0;
    if (from >= terminal_.columns) continue;
    moveTo(row, from, out);
    if (!view_.pen || backgroundOf(*view_.pen) != 0) setPen(0x07, out);
    out.append(static_cast<std::size_t>(terminal_.columns - from), ' ');
    view_.column = -1;
  }
}

// Clears the terminal in the most frequent blank's colour, then draws what
// differs from that; pen and cursor are kept, as a clear leaves them.
void Renderer::redrawCleared(const TextScreen::Cells& wanted, std::string& out, std::size_t limit) {
  std::uint8_t fill = fillAttribute(wanted);
  // Without colours every pen that is not reversed clears alike: the one
  // there, else the plain one.
  if (!hasColours()) fill = view_.pen && backLooks_[*view_.pen] == 0 ? *view_.pen : 0x07;
  setPen(fill, out);
  if (view_.reversed) {  // what an erase takes under reverse video varies
    view_.pen.reset();
    setPen(fill, out);
  }
  out += "\x1b[2J";  // erase the whole display in the pen's background
  view_.cells.emplace();
  view_.cells->fill(Cell{' ', fill});
  renderWindow(wanted, out, limit, fill);
}

void Renderer::repaint(const TextScreen& screen, std::string& out) {
  view_ = TerminalView{};
  const TextScreen::Cells& wanted = screen.state().cells;
  // Room for a screen of three-byte glyphs with a few colour changes, so
  // that the frame is not moved while it grows.
  out.reserve(out.size() + 4 * std::tuple_size_v<TextScreen::Cells>);
  if (erasesBlanks()) {
    redrawCleared(wanted, out);
    return;
  }
  out += "\x1b[0m\x1b[2J";  // SGR reset, erase the whole display
  for (int row = 0; row < window_.rows; ++row) {
    moveTo(row, 0, out);
    for (int column = 0; column < screenColumns; ++column) {
      const Cell& cell = wanted[indexOf(window_.top + row, column)];
      penForCell(cell, out);
      putCell(cell, out);
    }
  }
  leaveLineDrawing(out);
  paintSurround(out);
  takeWindow(wanted);
}

}  // namespace zempral::render
