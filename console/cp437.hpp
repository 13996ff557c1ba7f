// Code page 437: the PC character set of the text screen. Every cell of the
// screen and every byte of a text value is a code of this table.
#pragma once

#include <array>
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

// Appends the UTF-8 form of `character` to `out`.
void appendUtf8(std::string& out, char32_t character);

}  // namespace zempral::cp437
