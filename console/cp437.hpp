// Code page 437: the PC character set of the text screen. Every cell of the
// screen and every byte of a text value is a code of this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zempral::cp437 {

// The Unicode character that the PC shows for each code. Codes 0 and 255
// show as blanks; 1 to 31 and 127 are the PC's pictures, not controls.
extern const std::array<char32_t, 256> glyphs;

// The code whose glyph is `character`, if code page 437 has it. Blank maps
// to 32, no-break space to 255.
[[nodiscard]] std::optional<std::uint8_t> codeOf(char32_t character);

// Converts UTF-8 text to code page 437 bytes. Throws std::invalid_argument
// for malformed UTF-8 or a character that code page 437 lacks; used for the
// system's own fixed texts, which are written in UTF-8 in the source.
[[nodiscard]] std::string fromUtf8(std::string_view utf8);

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

// Appends the UTF-8 form of `character` to `out`.
void appendUtf8(std::string& out, char32_t character);
// Writes the UTF-8 bytes of `character` to `out`; returns how many.
std::size_t encodeUtf8(char32_t character, std::array<char, 4>& out) noexcept;

}  // namespace zempral::cp437
