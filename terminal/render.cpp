#include "terminal/render.hpp"

#include <langinfo.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string_view>

#include "console/cp437.hpp"

namespace zempral::render {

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

char asciiOf(std::uint8_t code) {
  if (code < 0x20) return asciiLow[code];
  if (code == 0x7F) return '^';  // house
  if (code >= 0x80) return asciiHigh[code - 0x80u];
  return static_cast<char>(code);
}

bool isBlank(std::uint8_t code) {
  return code == 0 || code == ' ' || code == 0xFF;
}

void appendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

void appendRgb(std::string& out, std::string_view prefix, std::uint32_t rgb) {
  out += prefix;
  appendNumber(out, static_cast<int>((rgb >> 16) & 0xFFu));
  out += ';';
  appendNumber(out, static_cast<int>((rgb >> 8) & 0xFFu));
  out += ';';
  appendNumber(out, static_cast<int>(rgb & 0xFFu));
}

int foregroundOf(std::uint8_t attribute) {
  return attribute & 0x0F;
}
int backgroundOf(std::uint8_t attribute) {
  return (attribute >> 4) & 0x07;
}
bool blinks(std::uint8_t attribute) {
  return (attribute & 0x80) != 0;
}

void appendForeground(std::string& out, int colour, bool trueColour) {
  if (trueColour) {
    appendRgb(out, "38;2;", pcPalette[static_cast<std::size_t>(colour)]);
    return;
  }
  const int ansi = ansiOfPc[static_cast<std::size_t>(colour & 7)];
  appendNumber(out, (colour < 8 ? 30 : 90) + ansi);
}

void appendBackground(std::string& out, int colour, bool trueColour) {
  if (trueColour) {
    appendRgb(out, "48;2;", pcPalette[static_cast<std::size_t>(colour)]);
    return;
  }
  appendNumber(out, 40 + ansiOfPc[static_cast<std::size_t>(colour)]);
}

void appendSeparated(std::string& out, bool& first) {
  if (!first) out += ';';
  first = false;
}

// Cursor movement sequences, each built only when it is a candidate.
std::string cursorPosition(int row, int column) {
  if (row == 0 && column == 0) return "\x1b[H";  // CUP home
  std::string s = "\x1b[";                       // CUP row;column
  appendNumber(s, row + 1);
  if (column > 0) {
    s += ';';
    appendNumber(s, column + 1);
  }
  s += 'H';
  return s;
}

std::string relative(int count, char final) {
  if (count == 1) return std::string("\x1b[") + final;  // CUF/CUB/CUU/CUD by one
  std::string s = "\x1b[";                              // CUF/CUB/CUU/CUD by count
  appendNumber(s, count);
  s += final;
  return s;
}

void keepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

}  // namespace

// PC colour order: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey; ANSI order swaps blue/red and cyan/brown(yellow).
const std::array<std::uint8_t, 8> ansiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};

const std::array<std::uint32_t, 16> pcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

Options optionsFromEnvironment() {
  Options options;
  std::setlocale(LC_CTYPE, "");
  std::string codeset = nl_langinfo(CODESET);
  std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  options.utf8 = codeset == "utf-8" || codeset == "utf8";
  const char* colourTerm = std::getenv("COLORTERM");
  const std::string_view colour = colourTerm != nullptr ? colourTerm : "";
  options.trueColour = colour == "truecolor" || colour == "24bit";
  return options;
}

// Codes 0, 32 and 255 are blanks. No code below 32 is ever sent raw (the
// bell 7, the format controls 9 to 13, ESC 27 and 28 to 31 included): each
// shows its PC glyph from the code page table, as the PC display does for
// such a byte in its text buffer.
Glyph glyphOf(std::uint8_t code, bool utf8) {
  Glyph glyph;
  if (isBlank(code)) {
    glyph.bytes[0] = ' ';
    glyph.size = 1;
    return glyph;
  }
  if (!utf8) {
    glyph.bytes[0] = asciiOf(code);
    glyph.size = 1;
    return glyph;
  }
  std::string encoded;
  cp437::appendUtf8(encoded, cp437::glyphs[code]);
  std::copy(encoded.begin(), encoded.end(), glyph.bytes.begin());
  glyph.size = static_cast<std::uint8_t>(encoded.size());
  return glyph;
}

std::string sgrParameters(std::uint8_t attribute, bool trueColour) {
  std::string out;
  if (blinks(attribute)) out += "5;";  // SGR blink
  appendForeground(out, foregroundOf(attribute), trueColour);
  out += ';';
  appendBackground(out, backgroundOf(attribute), trueColour);
  return out;
}

Renderer::Renderer(Options options) : options_(options) {
  for (std::size_t code = 0; code < glyphs_.size(); ++code) {
    glyphs_[code] = glyphOf(static_cast<std::uint8_t>(code), options_.utf8);
  }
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
  view_.row = -1;
  view_.column = -1;
}

namespace {

// The reverse-video switch that turns the pen `from` into `to`, when one
// does: the two colours swapped, blink unchanged, all within the colours
// that a background can take. The menu's highlight moves this way.
const char* reverseSwitch(std::uint8_t from, std::uint8_t to, bool reversed) {
  const bool swapped = foregroundOf(to) == backgroundOf(from) &&
                       backgroundOf(to) == foregroundOf(from) && blinks(to) == blinks(from);
  if (!swapped || foregroundOf(from) > 7) return nullptr;
  return reversed ? "27" : "7";  // reverse video off / on
}

}  // namespace

void Renderer::setPen(std::uint8_t attribute, std::string& out) {
  if (view_.pen == attribute) return;
  out += "\x1b[";  // SGR: select graphic rendition
  const char* reverse = view_.pen ? reverseSwitch(*view_.pen, attribute, view_.reversed) : nullptr;
  if (reverse != nullptr) {
    out += reverse;
    view_.reversed = !view_.reversed;
  } else if (!view_.pen || view_.reversed) {
    out += "0;";  // reset, then the whole attribute
    out += sgrParameters(attribute, options_.trueColour);
    view_.reversed = false;
  } else {
    const std::uint8_t old = *view_.pen;
    bool first = true;
    if (blinks(old) != blinks(attribute)) {
      appendSeparated(out, first);
      out += blinks(attribute) ? "5" : "25";  // blink on / off
    }
    if (foregroundOf(old) != foregroundOf(attribute)) {
      appendSeparated(out, first);
      appendForeground(out, foregroundOf(attribute), options_.trueColour);
    }
    if (backgroundOf(old) != backgroundOf(attribute)) {
      appendSeparated(out, first);
      appendBackground(out, backgroundOf(attribute), options_.trueColour);
    }
  }
  out += 'm';
  view_.pen = attribute;
}

void Renderer::moveTo(int row, int column, std::string& out) {
  if (view_.row == row && view_.column == column) return;
  std::string best = cursorPosition(row, column);
  if (view_.row == row) {
    if (view_.column >= 0 && column > view_.column) {
      keepShorter(best, relative(column - view_.column, 'C'));
    }
    if (view_.column >= 0 && column < view_.column) {
      keepShorter(best, relative(view_.column - column, 'D'));
    }
    keepShorter(best,
                std::string("\r").append(column == 0 ? "" : relative(column, 'C')));  // CR, CUF
  } else if (view_.row >= 0 && row == view_.row + 1) {
    // CR LF never scrolls here: the row below lies on the screen.
    keepShorter(best, std::string("\r\n").append(column == 0 ? "" : relative(column, 'C')));
  }
  if (view_.row >= 0 && view_.column == column && row != view_.row) {
    keepShorter(best,
                row > view_.row ? relative(row - view_.row, 'B') : relative(view_.row - row, 'A'));
  }
  out += best;
  view_.row = row;
  view_.column = column;
}

// Instead of moving right over a few unchanged cells, writes them again when
// that is shorter and needs no colour change.
bool Renderer::rewriteGap(const TextScreen::Cells& wanted, int row, int column, std::string& out) {
  if (view_.row != row || view_.column < 0 || view_.column >= column || !view_.pen) return false;
  const int modelRow = window_.top + row;
  const auto begin = static_cast<std::size_t>(modelRow * screenColumns + view_.column);
  const auto end = static_cast<std::size_t>(modelRow * screenColumns + column);
  std::size_t bytes = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (wanted[i].attribute != *view_.pen) return false;
    bytes += glyphs_[wanted[i].character].size;
  }
  if (bytes >= relative(column - view_.column, 'C').size()) return false;
  for (std::size_t i = begin; i < end; ++i) putCell(wanted[i], out);
  return true;
}

void Renderer::putCell(const Cell& cell, std::string& out) {
  const Glyph& glyph = glyphs_[cell.character];
  out.append(glyph.bytes.data(), glyph.size);
  // Auto-wrap is off, so the cursor stays put after the last column of an
  // 80-column terminal but moves on in a wider one: unknown either way.
  view_.column = view_.column + 1 < screenColumns ? view_.column + 1 : -1;
}

void Renderer::render(const TextScreen& screen, std::string& out) {
  if (!view_.cells) {
    repaint(screen, out);
    return;
  }
  const TextScreen::Cells& wanted = screen.state().cells;
  const TextScreen::Cells& shown = *view_.cells;
  for (int row = 0; row < window_.rows; ++row) {
    for (int column = 0; column < screenColumns; ++column) {
      const auto index = static_cast<std::size_t>((window_.top + row) * screenColumns + column);
      if (shown[index] == wanted[index]) continue;
      if (!rewriteGap(wanted, row, column, out)) moveTo(row, column, out);
      setPen(wanted[index].attribute, out);
      putCell(wanted[index], out);
    }
  }
  takeWindow(wanted);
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

void Renderer::repaint(const TextScreen& screen, std::string& out) {
  out += "\x1b[0m\x1b[2J";  // SGR reset, erase the whole display
  view_ = TerminalView{};
  const TextScreen::Cells& wanted = screen.state().cells;
  for (int row = 0; row < window_.rows; ++row) {
    moveTo(row, 0, out);
    for (int column = 0; column < screenColumns; ++column) {
      const auto index = static_cast<std::size_t>((window_.top + row) * screenColumns + column);
      setPen(wanted[index].attribute, out);
      putCell(wanted[index], out);
    }
  }
  takeWindow(wanted);
}

void appendTooSmallMessage(Size now, std::string& out) {
  out += "\x1b[0m\x1b[2J\x1b[H";  // SGR reset, erase the display, cursor home
  out += "The terminal must be at least 80 x 25; it is now ";
  appendNumber(out, now.columns);
  out += " x ";
  appendNumber(out, now.rows);
  out += '.';
}

}  // namespace zempral::render
