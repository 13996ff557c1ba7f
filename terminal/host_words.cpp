// SPDX-License-Identifier: MIT
#include "terminal/host_words.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "zempral/cp437.hpp"

namespace zempral {

namespace {

// The German letters beyond ASCII, spelt out as German does without them.
struct SpeltOut {
  char32_t letter;
  std::string_view spelling;
};
// Each capital becomes a capital and a small letter, so a word all in capitals comes out mixed:
// "ÄRGER" gives "AeRGER".
constexpr std::array<SpeltOut, 7> germanLetters = {{
    {U'\u00C4', "Ae"},  // Ä
    {U'\u00D6', "Oe"},  // Ö
    {U'\u00DC', "Ue"},  // Ü
    {U'\u00DF', "ss"},  // ß
    {U'\u00E4', "ae"},  // ä
    {U'\u00F6', "oe"},  // ö
    {U'\u00FC', "ue"},  // ü
}};

// Receives only characters decoded from sequences of two or more bytes. Plain ASCII is copied by
// inCharset and so never turns into '?'.
void appendAscii(char32_t character, std::string& out) {
  const auto* found =
      std::find_if(germanLetters.begin(), germanLetters.end(),
                   [character](const SpeltOut& s) { return s.letter == character; });
  out += found != germanLetters.end() ? found->spelling : "?";
}

// Takes the character both decoded and as its source bytes, so that UTF-8 output copies the bytes
// and needs no encoder.
void appendIn(char32_t character, std::string_view utf8, MessageCharset charset, std::string& out) {
  switch (charset) {
    case MessageCharset::utf8:
      out += utf8;
      return;
    case MessageCharset::latin1:
      // Latin-1 codes equal the first 256 Unicode code points: ö, U+00F6, becomes byte F6, while
      // the euro sign, U+20AC, becomes '?'.
      out += character <= 0xFF ? static_cast<char>(character) : '?';
      return;
    case MessageCharset::pcOem: {
      const auto code = character >= 0x80 ? cp437::codeOf(character) : std::nullopt;
      out += code ? static_cast<char>(*code) : '?';
      return;
    }
    case MessageCharset::ascii:
      appendAscii(character, out);
      return;
  }
}

}  // namespace

// The caller must keep pos below text.size(), because the lead byte is read unchecked.
std::optional<Utf8Character> utf8CharacterAt(std::string_view text, std::size_t pos) noexcept {
  const auto lead = cp437::utf8LeadOf(static_cast<std::uint8_t>(text[pos]));
  // The last continuation byte sits at pos + extra. A lone C3 wants one more byte, and 0 + 1 >= 1
  // rejects it as cut short.
  if (!lead || pos + lead->extra >= text.size()) return std::nullopt;
  char32_t character = lead->value;
  for (std::size_t i = 1; i <= lead->extra; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + i]);
    if ((next & 0xC0U) != 0x80U) return std::nullopt;
    // Each continuation byte adds six low bits. For C3 B6 the lead gives 3, and 3 << 6 | 0x36 is
    // 0xF6, ö.
    character = (character << 6U) | (next & 0x3FU);
  }
  if (!lead->accepts(character)) return std::nullopt;
  return Utf8Character{character, lead->extra + 1};
}

MessageCharset messageCharsetOf(render::Charset charset) noexcept {
  switch (charset) {
    case render::Charset::utf8:
      return MessageCharset::utf8;
    case render::Charset::latin1:
    case render::Charset::latin9:
      return MessageCharset::latin1;
    case render::Charset::ascii:
      break;
  }
  return MessageCharset::ascii;
}

MessageCharset messageCharsetOfCodePage(unsigned codePage) noexcept {
  switch (codePage) {
    case 65001:  // UTF-8
      return MessageCharset::utf8;
    case 437:  // the PC's
    case 850:  // Western Europe's DOS
    case 858:  // 850 with the euro sign
      return MessageCharset::pcOem;
    case 1252:   // Western Europe's Windows
    case 28591:  // ISO 8859-1
    case 28605:  // ISO 8859-15
      return MessageCharset::latin1;
    default:
      // Unlisted pages such as 1251 land here, where every decoded character is written in bytes
      // below 0x80.
      return MessageCharset::ascii;
  }
}

std::string filledIn(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string filled;
  const auto* value = values.begin();
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t mark = text.find("%s", pos);
    // The search runs over text and not over the result, so a "%s" inside a value is not filled
    // in. With "%s and %s" and one value, the second pass appends " and %s" unchanged.
    if (mark == std::string_view::npos || value == values.end()) {
      filled.append(text.substr(pos));
      break;
    }
    filled.append(text.substr(pos, mark - pos)).append(*value++);
    pos = mark + 2;
  }
  return filled;
}

std::string inCharset(std::string_view utf8, MessageCharset charset) {
  std::string out;
  // The result never outgrows the source, as a spelt-out letter takes two bytes for two.
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto decoded = utf8CharacterAt(utf8, pos);
    if (!decoded) {
      // ASCII passes here too. Moving on by a single byte lets a valid sequence right after a
      // stray byte still be decoded.
      out += utf8[pos++];
      continue;
    }
    appendIn(decoded->character, utf8.substr(pos, decoded->length), charset, out);
    pos += decoded->length;
  }
  return out;
}

std::size_t columnsOf(std::string_view utf8) noexcept {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    // Continuation bytes, 10xxxxxx, are not counted: "größer" has 8 bytes, two of them
    // continuations, and gives 6.
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
  }));
}

}  // namespace zempral
