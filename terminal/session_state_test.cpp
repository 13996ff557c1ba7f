/*
 * Checks that a terminal's state survives being written as text and read back, and that spoiled
 * text is refused. sample() builds one state with awkward values in its fields; the tests encode
 * it, then decode it whole, spoil it piece by piece, or take only its profile. The spoiled cases
 * are made by searching the encoded text, so they depend on the exact values that sample() sets.
 */
#include "terminal/session_state.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zempral {
namespace {

// Changing a value here can break MalformedStatesAreRefused, which looks for pieces of the encoded
// text such as "size 1 24 132", "pending 1b" and "profile 78" (the x of xterm).
TerminalHandOver sample() {
  TerminalHandOver handOver;
  handOver.original.c_iflag = ICRNL | IXON;
  handOver.original.c_oflag = OPOST | ONLCR;
  handOver.original.c_cflag = CS8 | CREAD;
  handOver.original.c_lflag = ICANON | ECHO | ISIG;
  // The hex word begins f0f1, which the malformed cases search for; the cast wraps at 256, so
  // index 16 gives 00.
  for (std::size_t i = 0; i < sizeof handOver.original.c_cc; ++i) {
    handOver.original.c_cc[i] = static_cast<cc_t>(0xF0 + i);
  }
  // Set after c_cflag: a C library may keep the speeds in those flags, and a later assignment
  // would wipe them.
  cfsetispeed(&handOver.original, B9600);
  cfsetospeed(&handOver.original, B38400);
  handOver.foundSize = {24, 132};
  handOver.sizeChanged = true;
  handOver.pending = std::string("\x1b[A\n \0x", 7);  // bytes a line-based reader would trip on
  TextScreen::Cells cells{};
  // Character and attribute advance at different rates, so swapped or shifted cells show up: cell
  // 37 holds 37 and 3 (259 modulo 256), written as 2503.
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i] = Cell{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7)};
  }
  handOver.shown = cells;
  TerminalProfile profile;
  profile.enterAlternate = "\x1b[?1049h";
  profile.hideCursor = std::string("\x1b[?25l\n \0", 9);  // bytes a line reader would trip on
  profile.wrapOn = "\x1b[?7h";
  // Encoded as " 1 10 ": the colour mode's number, then the switches, 2 for the erase and 8 for
  // the kept row.
  profile.vocabulary = {.colours = render::ColourMode::eight,
                        .blink = false,
                        .backColourErase = true,
                        .eraseCharacters = false,
                        .lastColumnKeepsRow = true};
  handOver.profile = HandedProfile{"xterm-256color", "", profile};
  return handOver;
}

// Compares termios by field because it has no equality of its own; c_line is left out, since the
// state does not carry it.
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
  EXPECT_EQ(got.shown, sent.shown);
  EXPECT_EQ(got.profile, sent.profile);
}

TEST(TerminalHandOverState, ComesBackAsItWasSent) {
  TerminalHandOver withScreen = sample();
  TerminalHandOver withoutScreen = sample();
  withoutScreen.shown.reset();
  withoutScreen.pending.clear();
  withoutScreen.sizeChanged = false;
  withoutScreen.profile.reset();  // as from a module that hands over no profile
  termios current{};
  // sample() leaves c_line at 0, so a 3 in the result can only come from `current`.
  current.c_line = 3;  // a field the state does not carry
  for (const TerminalHandOver& sent : {withScreen, withoutScreen}) {
    const auto got = decodeHandOver(encodeHandOver(sent), current);
    ASSERT_TRUE(got.has_value());
    expectSame(*got, sent);
    EXPECT_EQ(got->original.c_line, 3) << "taken from the terminal's present settings";
  }
}

TEST(TerminalHandOverState, MalformedStatesAreRefused) {
  const std::string good = encodeHandOver(sample());
  // Replaces the first match only. A piece that is not found fails the test, since the case would
  // no longer spoil anything.
  const auto replaced = [&good](std::string_view from, std::string_view to) {
    std::string state = good;
    const auto at = state.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return state.replace(at, from.size(), to);
  };
  // The newline before the shown line. Cutting just after it drops that line; cutting two digits
  // off the line's end leaves the last cell without its attribute. The profile goes too, but its
  // absence alone is accepted.
  const auto cut = good.find("\nshown");
  // Numbers are spoiled at their limits: 16 is one above the highest sum of the four switches, 15,
  // and a minus sign is refused because the sizes are unsigned.
  const struct {
    const char* name;
    std::string state;
  } cases[] = {
      {"empty", ""},
      {"other version", replaced("terminal 1", "terminal 2")},
      {"flag not a number", replaced("termios ", "termios x")},
      {"flag out of range", replaced("termios ", "termios 99999999999")},
      {"settings word missing", replaced("termios", "settings")},
      {"control characters cut short", replaced(" f0f1", " f0")},
      {"control characters odd", replaced(" f0f1", " f0f")},
      {"size with a word too many", replaced("size 1 24 132", "size 1 24 132 7")},
      {"negative size", replaced("size 1 24", "size 1 -24")},
      {"changed neither 0 nor 1", replaced("size 1", "size 2")},
      {"pending not hexadecimal", replaced("pending 1b", "pending 1B")},
      {"pending line missing", replaced("pending", "waiting")},
      {"shown line missing", good.substr(0, cut + 1)},
      {"screen cut short", good.substr(0, good.find('\n', cut + 1) - 2) + "\n"},
      {"profile with a word too many", good.substr(0, good.size() - 1) + " 00\n"},
      {"profile text not hexadecimal", replaced("profile 78", "profile 7x")},
      {"no colour mode of that number", replaced(" 1 10 ", " 4 10 ")},
      {"profile flags out of range", replaced(" 1 10 ", " 1 16 ")},
      {"profile line of another name", replaced("profile ", "profiles ")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeHandOver(c.state, termios{}).has_value()) << c.name;
  }
}

// A chained start takes the profile alone, and only for the terminal it was
// made for; a state that is not one, or has none, gives nothing.
TEST(TerminalHandOverState, TheProfileIsReadAloneForTheSameTerminal) {
  const TerminalHandOver sent = sample();
  const std::string state = encodeHandOver(sent);
  // decodeHandOver accepts this state, but handedProfile finds an empty sixth line and returns
  // nothing.
  TerminalHandOver noProfile = sample();
  noProfile.profile.reset();
  // The names must match exactly: "xterm" is refused although the stored TERM starts with it. The
  // last case changes only the first line, so the intact profile behind it must not be used.
  const struct {
    const char* name;
    std::string state;
    const char* term;
    const char* colourTerm;
    bool found;
  } cases[] = {
      {"same terminal", state, "xterm-256color", "", true},
      {"another TERM", state, "xterm", "", false},
      {"another COLORTERM", state, "xterm-256color", "truecolor", false},
      {"no profile", encodeHandOver(noProfile), "xterm-256color", "", false},
      {"not a state", "zempral-terminal 2\n" + state.substr(state.find('\n') + 1), "xterm-256color",
       "", false},
  };
  for (const auto& c : cases) {
    const auto profile = handedProfile(c.state, c.term, c.colourTerm);
    EXPECT_EQ(profile.has_value(), c.found) << c.name;
    if (profile) {
      EXPECT_EQ(*profile, sent.profile->profile) << c.name;
    }
  }
}

}  // namespace
}  // namespace zempral
