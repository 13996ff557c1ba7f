// SPDX-License-Identifier: MIT
#include "tests/support/hex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zempral {
namespace {

TEST(Hex, EveryByteGoesThereAndBack) {
  // Ascending order fixes both ends of the result: 00 01 02 03 first, fe ff last.
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string hex = hexOf(all);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
  EXPECT_EQ(bytesOfHex(hex), all);
  EXPECT_EQ(bytesOfHex(""), "");
}

TEST(Hex, RefusesWhatIsNoLowerCaseHexadecimal) {
  const std::string notADigitByte(1, '\xFF');
  // The explicit length 2 keeps the NUL in the string as its second character. The 0xFF byte looks
  // up the last entry of the digit table.
  const std::string cases[] = {
      "0", "abc", "0A", "g0", "0 ", std::string("0\0", 2), notADigitByte + "0"};
  for (const std::string& bad : cases) {
    EXPECT_FALSE(bytesOfHex(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace zempral
