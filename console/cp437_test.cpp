// SPDX-License-Identifier: MIT
#include "zempral/cp437.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zempral::cp437 {
namespace {

TEST(CodePage437, EveryGlyphLeadsBackToItsCode) {
  for (std::size_t code = 1; code < glyphs.size(); ++code) {
    EXPECT_EQ(codeOf(glyphs[code]), code) << "code " << code;
  }
  EXPECT_EQ(codeOf(U'\0'), 0);
  EXPECT_EQ(codeOf(U' '), 32);  // not 0, whose glyph is a blank too
}

TEST(CodePage437, OtherSpellingsOfAGlyphAndMissingCharacters) {
  struct Case {
    char32_t character;
    std::optional<std::uint8_t> code;
  };
  const Case cases[] = {
      {U'\u03B2', 0xE1},          // β as ß
      {U'\u03BC', 0xE6},          // μ as µ
      {U'\u2205', 0xED},          // ∅ as φ
      {U'\u0001', std::nullopt},  // a control character, not the PC's picture of it
      {U'\u007F', std::nullopt},
      {U'\u00A0', 0xFF},          // no-break space
      {U'\u2603', std::nullopt},  // on a page that holds glyphs
      {U'\u0400', std::nullopt},  // on a page that holds none
      {U'\u2700', std::nullopt},  // above every glyph
      {U'\U0010FFFF', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codeOf(c.character), c.code) << std::hex << static_cast<std::uint32_t>(c.character);
  }
}

TEST(CodePage437, FromUtf8ConvertsOrRefuses) {
  EXPECT_EQ(fromUtf8("Zurück ═╗☺"),
            "Zur\x81"
            "ck \xCD\xBB\x01");
  for (const char* bad :
       {"\xC3", "\xC3(", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\u2603"}) {
    EXPECT_THROW((void)fromUtf8(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace zempral::cp437
