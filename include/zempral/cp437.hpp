// SPDX-License-Identifier: MIT
// Code page 437: the PC character set of the text screen. Every cell of the
// screen and every byte of a text value is a code of this table. The tables
// and the conversion from UTF-8 are constant expressions, so that the
// system's fixed texts can be converted when the program is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zempral::cp437 {

// The Unicode character that the PC shows for each code. Codes 0 and 255
// show as blanks; 1 to 31 and 127 are the PC's pictures, not controls.
// Eight codes a row, with their glyphs in the comment.
// clang-format off
inline constexpr std::array<char32_t, 256> glyphs = {
    // 0x00: blank, then the PC's pictures for the control range
    U' ', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // ☺☻♥♦♣♠•
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // ◘○◙♂♀♪♫☼
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // ►◄↕‼¶§▬↨
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // ↑↓→←∟↔▲▼
    // 0x20 to 0x7E: ASCII
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',  // 0x7F ⌂ house
    // 0x80: accented letters and currency
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // Çüéâäàåç
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // êëèïîìÄÅ
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // ÉæÆôöòûù
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',  // ÿÖÜ¢£¥₧ƒ
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // áíóúñÑªº
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // ¿⌐¬½¼¡«»
    // 0xB0: shades and box drawing
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // ░▒▓│┤╡╢╖
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',  // ╕╣║╗╝╜╛┐
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // └┴┬├─┼╞╟
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',  // ╚╔╩╦╠═╬╧
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // ╨╤╥╙╘╒╓╫
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',  // ╪┘┌█▄▌▐▀
    // 0xE0: Greek letters and mathematics
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // αßΓπΣσµτ
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',  // ΦΘΩδ∞φε∩
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // ≡±≥≤⌠⌡÷≈
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',  // °∙·√ⁿ²■ nbsp
};
// clang-format on

namespace detail {

// The reverse of `glyphs`, built when the program is compiled: every glyph
// lies below U+2700, so the character's high bits pick one of a few pages of
// 256 codes and its low byte the code. A 0 entry means "no code"; the one
// character whose code really is 0 is U+0000, which the lookup answers first.
constexpr char32_t pagedLimit = 0x2700;
constexpr std::size_t pageCount = pagedLimit >> 8;

// The pages that hold a glyph.
constexpr std::size_t pagesUsed() {
  std::array<bool, pageCount> used{};
  for (const char32_t glyph : glyphs) used[glyph >> 8] = true;
  std::size_t count = 0;
  for (const bool page : used) count += page ? 1 : 0;
  return count;
}

struct ReverseTable {
  std::array<std::uint8_t, pageCount> pageOf{};  // 0: no glyph there, else page + 1
  std::array<std::array<std::uint8_t, 256>, pagesUsed()> pages{};

  constexpr void add(char32_t character, std::uint8_t code) {
    auto& page = pageOf[character >> 8];
    if (page == 0) page = static_cast<std::uint8_t>(++used);
    pages[page - 1U][character & 0xFFU] = code;
  }
  std::size_t used = 0;
};

constexpr ReverseTable reverseTable() {
  ReverseTable table;
  // From the top down, so that where two codes share a glyph (the blank of
  // 0 and 32) the lower code wins.
  for (std::size_t code = glyphs.size() - 1; code >= 1; --code) {
    table.add(glyphs[code], static_cast<std::uint8_t>(code));
  }
  // Characters that other tables give for the same PC glyph.
  table.add(U'\u03B2', 0xE1);  // β shown as ß
  table.add(U'\u03BC', 0xE6);  // μ shown as µ
  table.add(U'\u2205', 0xED);  // ∅ shown as φ
  return table;
}

inline constexpr ReverseTable codes = reverseTable();

}  // namespace detail

// The code whose glyph is `character`, if code page 437 has it. Blank maps
// to 32, no-break space to 255.
[[nodiscard]] constexpr std::optional<std::uint8_t> codeOf(char32_t character) {
  if (character == 0) return 0;
  if (character >= detail::pagedLimit) return std::nullopt;
  const std::uint8_t page = detail::codes.pageOf[character >> 8];
  if (page == 0) return std::nullopt;
  const std::uint8_t code = detail::codes.pages[page - 1U][character & 0xFFU];
  if (code == 0) return std::nullopt;
  return code;
}

// A UTF-8 lead byte: how many bytes follow it, its value bits, and the
// smallest character that needs this many bytes (anything less is overlong).
struct Utf8Lead {
  std::size_t extra;
  char32_t value;
  char32_t smallest;

  // Whether `character`, decoded from this lead, is a valid one.
  [[nodiscard]] constexpr bool accepts(char32_t character) const {
    return character >= smallest && character <= 0x10FFFF &&
           (character < 0xD800 || character > 0xDFFF);
  }
};

// The lead of a character of two to four bytes; nullopt for an ASCII byte,
// a continuation byte or a byte that starts no character.
[[nodiscard]] constexpr std::optional<Utf8Lead> utf8LeadOf(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return Utf8Lead{1, lead & 0x1Fu, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return Utf8Lead{2, lead & 0x0Fu, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return Utf8Lead{3, lead & 0x07u, 0x10000};
  return std::nullopt;
}

namespace detail {

// Decodes one UTF-8 character at `pos`, advancing it; throws on malformed input.
constexpr char32_t decodeUtf8(std::string_view utf8, std::size_t& pos) {
  const auto lead = static_cast<std::uint8_t>(utf8[pos++]);
  if (lead < 0x80) return lead;
  const auto start = utf8LeadOf(lead);
  if (!start) throw std::invalid_argument("malformed UTF-8");
  char32_t value = start->value;
  for (std::size_t i = 0; i < start->extra; ++i) {
    if (pos >= utf8.size()) throw std::invalid_argument("truncated UTF-8");
    const auto next = static_cast<std::uint8_t>(utf8[pos++]);
    if ((next & 0xC0) != 0x80) throw std::invalid_argument("malformed UTF-8");
    value = (value << 6) | (next & 0x3Fu);
  }
  if (!start->accepts(value)) throw std::invalid_argument("malformed UTF-8");
  return value;
}

}  // namespace detail

// Converts UTF-8 text to code page 437 bytes in `out`, which holds at least
// as many bytes as `utf8` (never more codes than bytes); returns how many.
// Throws std::invalid_argument for malformed UTF-8 or a character that code
// page 437 lacks.
constexpr std::size_t convertUtf8(std::string_view utf8, char* out) {
  std::size_t length = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto byte = static_cast<std::uint8_t>(utf8[pos]);
    if (byte >= 0x20 && byte < 0x7F) {  // printable ASCII: its own code
      out[length++] = static_cast<char>(byte);
      ++pos;
      continue;
    }
    const auto code = codeOf(detail::decodeUtf8(utf8, pos));
    if (!code) throw std::invalid_argument("character not in code page 437");
    out[length++] = static_cast<char>(*code);
  }
  return length;
}

// Converts UTF-8 text to code page 437 bytes. Throws std::invalid_argument
// for malformed UTF-8 or a character that code page 437 lacks; used for the
// system's own fixed texts, which are written in UTF-8 in the source.
[[nodiscard]] std::string fromUtf8(std::string_view utf8);

// The code page 437 bytes of a UTF-8 text of at most `capacity` codes,
// converted when the program is compiled: a text that the code page lacks,
// or one too long for its room, does not compile.
template <std::size_t capacity>
struct Fixed {
  std::array<char, capacity> bytes{};
  std::size_t size = 0;

  [[nodiscard]] constexpr std::string_view view() const noexcept { return {bytes.data(), size}; }
};

template <std::size_t capacity>
[[nodiscard]] consteval Fixed<capacity> fixed(std::string_view utf8) {
  std::array<char, 4 * capacity> codes{};  // a code takes one to four bytes of UTF-8
  if (utf8.size() > codes.size()) throw std::length_error("text longer than its room");
  Fixed<capacity> out;
  out.size = convertUtf8(utf8, codes.data());
  if (out.size > capacity) throw std::length_error("text longer than its room");
  for (std::size_t i = 0; i < out.size; ++i) out.bytes[i] = codes[i];
  return out;
}

template <std::size_t size>
[[nodiscard]] consteval Fixed<size> fixed(const char (&utf8)[size]) {
  return fixed<size>(std::string_view(utf8, size - 1));
}

// Writes the UTF-8 bytes of `character` to `out`; returns how many.
constexpr std::size_t encodeUtf8(char32_t character, std::array<char, 4>& out) noexcept {
  const auto value = static_cast<std::uint32_t>(character);
  if (value < 0x80) {
    out[0] = static_cast<char>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (value >> 12));
    out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (value >> 18));
  out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (value & 0x3F));
  return 4;
}

// Appends the UTF-8 form of `character` to `out`.
void appendUtf8(std::string& out, char32_t character);

}  // namespace zempral::cp437
