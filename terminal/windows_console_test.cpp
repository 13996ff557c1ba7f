/*
 * Checks that console modes survive as text, that the Windows profile differs from xterm's in one
 * setting, and that a session throws instead of starting without a console.
 */
#include "terminal/windows_console.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace zempral {
namespace {

TEST(ConsoleModes, TravelAsOneLineAndRefuseAnythingElse) {
  const ConsoleModes modes{0x1F7, 0x7, 437, 65001};
  const std::string line = encodeConsoleModes(modes);
  // The two hexadecimal modes come out in decimal: 0x1F7 is 256 + 240 + 7 = 503.
  EXPECT_EQ(line, "console-modes 503 7 437 65001");
  EXPECT_EQ(decodeConsoleModes(line), modes);
  // Too few or too many numbers, a letter, a trailing space, a sign, a number beyond 32 bits and a
  // wrong leading word must each refuse the whole line.
  for (const char* bad :
       {"", "console-modes", "console-modes 1 2 3", "console-modes 1 2 3 4 5",
        "console-modes 1 2 x 4", "console-modes 1 2 3 4 ", "console-modes 1 2 3 -4",
        "console-modes 1 2 3 99999999999", "other 1 2 3 4"}) {
    EXPECT_EQ(decodeConsoleModes(bad), std::nullopt) << bad;
  }
}

TEST(WindowsConsoleProfile, IsXtermsWithBackColourErase) {
  TerminalProfile expected = xtermProfile();
  expected.vocabulary.backColourErase = true;
  EXPECT_EQ(windowsConsoleProfile(), expected);
}

// The tests run with pipes for standard input and output: no console to
// take over, and nothing changed by trying.
TEST(WindowsConsoleSession, RefusesWhereThereIsNoConsole) {
  EXPECT_THROW(WindowsConsoleSession session, std::system_error);
  // The line has the encoder's form, so the missing console is what must be refused here, not the
  // text.
  EXPECT_THROW((void)WindowsConsoleSession::resume("console-modes 1 2 3 4"), std::system_error);
}

}  // namespace
}  // namespace zempral
