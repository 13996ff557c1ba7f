// SPDX-License-Identifier: MIT
#include "zempral/text.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "errors/raised_error.hpp"

namespace zempral {
namespace {

TEST(TextValues, OperationsGiveTheirResults) {
  const Text ab("ab");
  // Built from a std::string because a plain literal would end at its zero byte; here the zero is
  // an ordinary first byte.
  const Text key(std::string{'\0', 'H'});
  EXPECT_EQ(join(ab, Text("c")).bytes(), "abc");
  EXPECT_EQ(repeatCode(3, 205).bytes(), "\xCD\xCD\xCD");
  EXPECT_EQ(repeatCode(0, 65).bytes(), "");
  // Only the first byte counts, here the space; the 'x' is never repeated.
  EXPECT_EQ(repeatFirst(4, Text(" x")).bytes(), "    ");
  EXPECT_EQ(spaces(2).bytes(), "  ");
  EXPECT_EQ(leftPart(ab, 0).bytes(), "");
  EXPECT_EQ(leftPart(ab, 1).bytes(), "a");
  EXPECT_EQ(leftPart(ab, 9).bytes(), "ab");
  EXPECT_EQ(rightPart(ab, 0).bytes(), "");
  EXPECT_EQ(rightPart(ab, 1).bytes(), "b");
  EXPECT_EQ(rightPart(ab, 9).bytes(), "ab");
  EXPECT_EQ(codeOf(key), 0);
  // The right part starts after the zero byte and holds the 'H', code 72.
  EXPECT_EQ(codeOf(rightPart(key, 1)), 72);
  EXPECT_EQ(charFrom(201).bytes(), "\xC9");
  EXPECT_EQ(textOf("Zurück ═").bytes(),
            "Zur\x81"
            "ck \xCD");
}

TEST(TextValues, BadArgumentsRaiseTheirErrors) {
  // Exactly at the limit: joining an empty text to it still works, one more byte is too many.
  const Text longest(std::string(Text::maxLength, 'x'));
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::uint16_t error;
  };
  // An error of 0 stands for an operation that raises none. Repeating the first byte of an empty
  // text fails even for a count of 0, while a count of 32768 passes the argument checks and fails
  // on the length.
  const std::vector<Case> cases = {
      {"join to 32767", [&] { (void)join(longest, Text()); }, 0},
      {"join past 32767", [&] { (void)join(longest, Text("y")); }, errors::textTooLong},
      {"repeat code 256", [] { (void)repeatCode(1, 256); }, errors::illegalCall},
      {"repeat code -1", [] { (void)repeatCode(1, -1); }, errors::illegalCall},
      {"repeat code n<0", [] { (void)repeatCode(-1, 65); }, errors::illegalCall},
      {"repeat code too long", [] { (void)repeatCode(32768, 65); }, errors::textTooLong},
      {"repeat first n<0 before empty", [] { (void)repeatFirst(-1, Text()); }, errors::illegalCall},
      {"repeat first of empty, n 0", [] { (void)repeatFirst(0, Text()); }, errors::illegalCall},
      {"left part n<0", [] { (void)leftPart(Text("a"), -1); }, errors::illegalCall},
      {"right part n<0", [] { (void)rightPart(Text("a"), -1); }, errors::illegalCall},
      {"code of empty", [] { (void)codeOf(Text()); }, errors::illegalCall},
      {"char from 256", [] { (void)charFrom(256); }, errors::illegalCall},
      {"char from -1", [] { (void)charFrom(-1); }, errors::illegalCall},
      {"text of 32768", [] { (void)Text(std::string(32768, 'x')); }, errors::textTooLong},
  };
  for (const auto& c : cases) EXPECT_EQ(errorRaisedBy(c.operation), c.error) << c.name;
}

TEST(TextValues, ComparisonIsUnsignedAndPrefixFirst) {
  EXPECT_EQ(compareText(Text(), Text()), std::strong_ordering::equal);
  EXPECT_EQ(compareText(Text(), Text("a")), std::strong_ordering::less);
  EXPECT_EQ(compareText(Text("ab"), Text("abc")), std::strong_ordering::less);
  // 0xC9 is 201 and 'z' is 122. Compared as signed chars, 0xC9 would be -55 and come first.
  EXPECT_EQ(compareText(Text("\xC9"), Text("z")), std::strong_ordering::greater);
  EXPECT_EQ(compareText(Text("END"), Text("END")), std::strong_ordering::equal);
  // A trailing or lone space counts like any other byte; nothing is padded before comparing.
  EXPECT_FALSE(Text() == Text(" "));
}

TEST(TextSpace, AccountsForLiveValuesAndRefusesWhatDoesNotFit) {
  TextSpace& space = TextSpace::process();
  // The space is shared by the whole process, so the checks measure from this value and not from
  // 0.
  const std::size_t before = space.used();
  {
    const Text a(std::string(1000, 'a'));
    // The copy has its own bytes and counts again: 1000 for each of the two.
    Text b = a;
    EXPECT_EQ(space.used(), before + 2000);
    Text c = std::move(b);
    EXPECT_EQ(space.used(), before + 2000) << "a move takes no space";
  }
  EXPECT_EQ(space.used(), before) << "values give their space back";

  // The vector moves its texts when it grows, as their move is noexcept; copying them would need
  // their space twice.
  std::vector<Text> filling;
  // Stops when less than one longest text is free, so one byte more than the rest is still a
  // permitted length and the error below comes from the space, not from the length.
  while (space.available() >= Text::maxLength)
    filling.emplace_back(std::string(Text::maxLength, 'f'));
  const std::size_t used = space.used();
  EXPECT_EQ(errorRaisedBy([&] { (void)spaces(static_cast<int>(space.available()) + 1); }),
            errors::outOfTextSpace);
  EXPECT_EQ(space.used(), used) << "a refused value takes nothing";
  // A text that uses up the very last byte is accepted; it is gone again at the end of the
  // statement.
  EXPECT_EQ(errorRaisedBy([&] { (void)spaces(static_cast<int>(space.available())); }), 0);
  filling.clear();
  EXPECT_EQ(space.used(), before);
}

}  // namespace
}  // namespace zempral
