// SPDX-License-Identifier: MIT
#include "terminal/session_state.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zempral {
namespace {

TerminalHandOver sample() {
  TerminalHandOver handOver;
  handOver.original.c_iflag = ICRNL | IXON;
  handOver.original.c_oflag = OPOST | ONLCR;
  handOver.original.c_cflag = CS8 | CREAD;
  handOver.original.c_lflag = ICANON | ECHO | ISIG;
  for (std::size_t i = 0; i < sizeof handOver.original.c_cc; ++i) {
    handOver.original.c_cc[i] = static_cast<cc_t>(0xF0 + i);
  }
  cfsetispeed(&handOver.original, B9600);
  cfsetospeed(&handOver.original, B38400);
  handOver.foundSize = {24, 132};
  handOver.sizeChanged = true;
  handOver.pending = std::string("\x1b[A\n \0x", 7);  // bytes a line-based reader would trip on
  handOver.showsScreen = true;
  TerminalProfile profile;
  profile.enterAlternate = "\x1b[?1049h";
  profile.hideCursor = std::string("\x1b[?25l\n \0", 9);  // bytes a line reader would trip on
  profile.wrapOn = "\x1b[?7h";
  profile.vocabulary = {.colours = render::ColourMode::eight,
                        .blink = false,
                        .backColourErase = true,
                        .eraseCharacters = false,
                        .lastColumnKeepsRow = true};
  handOver.profile = HandedProfile{"xterm-256color", "", profile};
  return handOver;
}

void expectSame(const TerminalHandOver& got, const TerminalHandOver& sent) {
  EXPECT_EQ(got.original.c_iflag, sent.original.c_iflag);
  EXPECT_EQ(got.original.c_oflag, sent.original.c_oflag);
  EXPECT_EQ(got.original.c_cflag, sent.original.c_cflag);
  EXPECT_EQ(got.original.c_lflag, sent.original.c_lflag);
  EXPECT_EQ(std::memcmp(got.original.c_cc, sent.original.c_cc, sizeof got.original.c_cc), 0);
  EXPECT_EQ(cfgetispeed(&got.original), cfgetispeed(&sent.original));
  EXPECT_EQ(cfgetospeed(&got.original), cfgetospeed(&sent.original));
  EXPECT_EQ(got.foundSize, sent.foundSize);
  EXPECT_EQ(got.sizeChanged, sent.sizeChanged);
  EXPECT_EQ(got.pending, sent.pending);
  EXPECT_EQ(got.showsScreen, sent.showsScreen);
  EXPECT_EQ(got.profile, sent.profile);
}

TEST(TerminalHandOverState, ComesBackAsItWasSent) {
  TerminalHandOver withScreen = sample();
  TerminalHandOver withoutScreen = sample();
  withoutScreen.showsScreen = false;
  withoutScreen.pending.clear();
  withoutScreen.sizeChanged = false;
  withoutScreen.profile.reset();  // as from a module that hands over no profile
  termios current{};
  current.c_line = 3;  // a field the state does not carry
  for (const TerminalHandOver& sent : {withScreen, withoutScreen}) {
    const auto got = decodeHandOver(encodeHandOver(sent), current);
    ASSERT_TRUE(got.has_value());
    expectSame(*got, sent);
    EXPECT_EQ(got->original.c_line, 3) << "taken from the terminal's present settings";
  }
}

// Offsets into the sample's state: the flags, the size, the four flag
// words and two speeds, then the control characters' count.
constexpr std::size_t flagsAt = 0;
constexpr std::size_t controlsCountAt = 1 + 4 + 6 * 4;

TEST(TerminalHandOverState, MalformedStatesAreRefused) {
  const std::string good = encodeHandOver(sample());
  ASSERT_TRUE(decodeHandOver(good, termios{}).has_value());
  const auto changed = [&good](std::size_t at, char to) {
    std::string state = good;
    state[at] = to;
    return state;
  };
  TerminalHandOver noProfile = sample();
  noProfile.profile.reset();
  std::string flaggedWithoutProfile = encodeHandOver(noProfile);
  flaggedWithoutProfile[flagsAt] = good[flagsAt];
  // The profile's colour mode and switches are the bytes after its two names.
  const std::size_t coloursAt = good.find("xterm-256color") + 14 + 2;
  const struct {
    const char* name;
    std::string state;
  } cases[] = {
      {"unknown flag", changed(flagsAt, 8)},
      {"control characters fewer than the terminal has",
       changed(controlsCountAt, static_cast<char>(sizeof(termios{}.c_cc) - 1))},
      {"no colour mode of that number", changed(coloursAt, 4)},
      {"unknown vocabulary switch", changed(coloursAt + 1, 16)},
      {"a byte too many", good + '\0'},
      {"profile flagged but missing", flaggedWithoutProfile},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeHandOver(c.state, termios{}).has_value()) << c.name;
  }
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(decodeHandOver(std::string_view(good).substr(0, n), termios{}).has_value())
        << n << " bytes";
  }
}

// The screen itself travels in the process state: the terminal's part holds
// the settings, a few pending bytes and the profile only.
TEST(TerminalHandOverState, CarriesNoCopyOfTheScreen) {
  EXPECT_LT(encodeHandOver(sample()).size(), 200U);
}

}  // namespace
}  // namespace zempral
