// SPDX-License-Identifier: MIT
#include "terminal/host_words.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "terminal/screen_view.hpp"

namespace zempral {
namespace {

TEST(HostWords, FilledInReplacesEachMarkInOrder) {
  EXPECT_EQ(filledIn("%s: write error: %s", {"zempral", "disk full"}),
            "zempral: write error: disk full");
  EXPECT_EQ(filledIn("TERM \"%s\"", {"%s"}), "TERM \"%s\"");  // a value is not filled in again
  EXPECT_EQ(filledIn("%s and %s", {"one"}), "one and %s");
  EXPECT_EQ(filledIn("no marks", {"unused"}), "no marks");
}

TEST(HostWords, GermanLettersInEveryCharset) {
  const std::string words =
      "gr\xc3\xb6\xc3\x9f"
      "er \xc3\x84"
      "rger";  // größer Ärger
  const struct {
    MessageCharset charset;
    std::string shown;
  } cases[] = {
      {MessageCharset::utf8, words},
      {MessageCharset::latin1,
       "gr\xf6\xdf"
       "er \xc4rger"},
      {MessageCharset::pcOem,
       "gr\x94\xe1"
       "er \x8erger"},
      {MessageCharset::ascii, "groesser Aerger"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inCharset(words, c.charset), c.shown) << static_cast<int>(c.charset);
  }
}

TEST(HostWords, CharsetOfAWindowsCodePage) {
  const struct {
    unsigned codePage;
    MessageCharset charset;
  } cases[] = {
      {65001, MessageCharset::utf8},   {437, MessageCharset::pcOem},
      {850, MessageCharset::pcOem},    {1252, MessageCharset::latin1},
      {28605, MessageCharset::latin1}, {1251, MessageCharset::ascii},
      {0, MessageCharset::ascii},
  };
  for (const auto& c : cases)
    EXPECT_EQ(messageCharsetOfCodePage(c.codePage), c.charset) << c.codePage;
}

TEST(HostWords, CharactersACharsetLacksAndBytesThatAreNoUtf8) {
  const std::string euroAndLatin1 = "\xe2\x82\xac \xe4!";  // a euro sign, then a Latin-1 byte
  EXPECT_EQ(inCharset(euroAndLatin1, MessageCharset::latin1), "? \xe4!");
  EXPECT_EQ(inCharset(euroAndLatin1, MessageCharset::ascii), "? \xe4!");
  EXPECT_EQ(inCharset("\xc3", MessageCharset::ascii), "\xc3");  // cut short
  EXPECT_EQ(columnsOf("gr\xc3\xb6\xc3\x9f"
                      "er"),
            6U);
}

#if !defined(_WIN32)
// The catalogue in the build folder, read as an installed program reads it.
class InGerman : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("LANGUAGE", "de", 1);
    useUsersLanguage();
  }
  void TearDown() override {
    ::unsetenv("LANGUAGE");
    ::setenv("LC_ALL", "C", 1);
    useUsersLanguage();
  }
};

TEST_F(InGerman, MessagesAreGermanAndNumbersKeepTheirForm) {
  EXPECT_EQ(hostWords("This window is %s."), "Dieses Fenster ist %s gro\xc3\x9f.");
  EXPECT_EQ(hostWords("a text the catalogue does not hold"), "a text the catalogue does not hold");
  EXPECT_EQ(std::to_string(1.5), "1.500000");
  EXPECT_EQ(messageCharset(), MessageCharset::utf8);
}

// Wrapped and centred by characters, not bytes: "vergrößern" takes 10
// columns in 12 bytes (its line of 37 characters would otherwise start in
// column 1 of 40, and the first line of 39 would not fit).
TEST_F(InGerman, TooSmallMessageWrapsByCharacters) {
  const std::vector<std::string> expected = {
      "Dieses Programm braucht ein Fenster von",
      "mindestens 80 x 24 Zeichen (80 x 25",
      "zeigt jede Zeile).",
      "",
      "Dieses Fenster ist 40 x 12 groß.",
      "",
      "Bitte vergrößern Sie das Fenster oder",
      "verkleinern Sie seine Schrift.",
  };
  EXPECT_EQ(tooSmallLines({12, 40}, {}), expected);
  std::string bytes;
  appendTooSmallMessage({12, 40}, {.charset = render::Charset::latin1}, bytes);
  EXPECT_NE(bytes.find("\x1b[9;2HBitte vergr\xf6\xdf"
                       "ern Sie das Fenster oder"),
            std::string::npos)
      << bytes;
}

// A word longer than the window is cut between characters, never inside one.
TEST_F(InGerman, LongWordsAreCutBetweenCharacters) {
  for (const int width : {5, 6, 7}) {
    for (const std::string& line : tooSmallLines({40, width}, {})) {
      EXPECT_LE(columnsOf(line), static_cast<std::size_t>(width)) << line;
      const bool cutInside =
          !line.empty() && ((static_cast<unsigned char>(line.front()) & 0xC0U) == 0x80U ||
                            (static_cast<unsigned char>(line.back()) & 0xC0U) == 0xC0U);
      EXPECT_FALSE(cutInside) << width << ": " << testing::PrintToString(line);
    }
  }
}
#endif

}  // namespace
}  // namespace zempral
