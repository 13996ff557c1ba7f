// SPDX-License-Identifier: MIT
#include "terminal/profile.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "terminal/posix/terminfo.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {
namespace {

using render::ColourMode;

std::optional<TerminalProfile> profileFromDatabase(const std::string& term,
                                                   std::string_view colourTerm = "") {
  const auto entry = terminfoEntry(term);
  return profileOf(term, colourTerm, entry ? &*entry : nullptr);
}

// A small frame: bright green "A", a reverse-video "B" (black on grey), the
// notice's blinking light green "*", the rest blank in light grey on black.
std::string frameBytes(const TerminalProfile& profile) {
  TextScreen screen;
  screen.setColour(10, 0);
  screen.printText("A");
  screen.setColour(0, 7);
  screen.printText("B");
  screen.setColour(26, 0);
  screen.printText("*");
  render::Renderer renderer({render::Charset::utf8, profile.vocabulary});
  std::string bytes;
  renderer.render(screen, bytes);
  return bytes;
}

// A repaint that writes every cell: the first row's three cells, then
// blanks in the pen that shows them as blanks already.
std::string writtenFrame(const std::string& clear, const std::string& cells) {
  std::string frame = clear + "\x1b[H" + cells + std::string(77, ' ');
  for (int row = 1; row < TextScreen::rows; ++row) frame += "\r\n" + std::string(80, ' ');
  return frame;
}

struct TerminalCase {
  const char* term;
  const char* start;
  std::string frame;
  std::string end;
};

// At every end: the keypad and the cursor keys back in their normal mode
// (the database's rmkx, xterm's where it names none), then every report a
// program may have switched on, off.
const std::string keypadAndReportsOff = "\x1b[?1l\x1b>" + std::string(reportsOff);

TEST(TerminalProfile, EachTerminalGetsItsOwnBytes) {
  const std::string erased = "\x1b[0;37;40m\x1b[2J\x1b[H";  // cleared in the blanks' colour
  const std::string sixteenCells = "\x1b[0;92;40mA\x1b[30;47mB\x1b[5;92;40m*";
  // Every end leaves the line-drawing set (rmacs) first.
  const TerminalCase cases[] = {
      {"xterm-256color", "\x1b[?1049h\x1b[22;0;0t\x1b[?25l\x1b[?7l",
       erased + "\x1b[92mA\x1b[30;47mB\x1b[5;92;40m*",
       "\x1b[0m\x1b(B\x1b[?7h\x1b[?12l\x1b[?25h" + keypadAndReportsOff + "\x1b[?1049l\x1b[23;0;0t"},
      // No alternate screen; 8 colours, bright as bold ended by 22.
      {"linux", "\x1b[?25l\x1b[?1c\x1b[?7l", erased + "\x1b[1;32mA\x1b[0;30;47mB\x1b[5;1;32;40m*",
       "\x1b[0m\x0f\x1b[?7h\x1b[?25h\x1b[?0c" + keypadAndReportsOff},
      // No colours, no cursor hiding: the blanks are the cleared screen's.
      {"vt100", "\x1b[?7l", "\x1b[0m\x1b[2J\x1b[H\x1b[1mA\x1b[0;7mB\x1b[0;1;5m*",
       "\x1b[0m\x0f\x1b[?7h" + keypadAndReportsOff},
      // No auto-wrap switch: the delayed wrap keeps the cursor on its row.
      {"screen", "\x1b[?1049h\x1b[?25l",
       writtenFrame("\x1b[0m\x1b[2J", "\x1b[0;1;32;40mA\x1b[0;30;47mB\x1b[5;1;32;40m*"),
       "\x1b[0m\x0f\x1b[34h\x1b[?25h" + keypadAndReportsOff + "\x1b[?1049l"},
      {"screen-256color", "\x1b[?1049h\x1b[?25l", writtenFrame("\x1b[0m\x1b[2J", sixteenCells),
       "\x1b[0m\x0f\x1b[34h\x1b[?25h" + keypadAndReportsOff + "\x1b[?1049l"},
      {"tmux-256color", "\x1b[?1049h\x1b[?25l", writtenFrame("\x1b[0m\x1b[2J", sixteenCells),
       "\x1b[0m\x0f\x1b[34h\x1b[?25h" + keypadAndReportsOff + "\x1b[?1049l"},
      // Not in the database: the built-in xterm strings.
      {"no-such-terminal", "\x1b[?1049h\x1b[?25l\x1b[?7l",
       writtenFrame("\x1b[0m\x1b[2J", sixteenCells),
       "\x1b[0m\x1b(B\x1b[?7h\x1b[?25h" + keypadAndReportsOff + "\x1b[?1049l"},
  };
  for (const TerminalCase& c : cases) {
    const auto profile = profileFromDatabase(c.term);
    ASSERT_TRUE(profile) << c.term;
    EXPECT_EQ(profile->startBytes(), c.start) << c.term;
    EXPECT_EQ(frameBytes(*profile), c.frame) << c.term;
    EXPECT_EQ(profile->endBytes(), c.end) << c.term;
    EXPECT_EQ(profile->alternateScreen(), !profile->leaveAlternate.empty()) << c.term;
  }
}

TEST(TerminalProfile, TrueColourOnlyWhereTheTerminalCanShowIt) {
  struct Case {
    const char* term;
    const char* colourTerm;
    ColourMode colours;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", ColourMode::trueColour},
      {"xterm-256color", "24bit", ColourMode::trueColour},
      {"xterm-256color", "yes", ColourMode::sixteen},
      {"xterm", "truecolor", ColourMode::eight},  // an 8-colour entry, as mlterm's
      {"tmux-256color", "truecolor", ColourMode::trueColour},
      {"screen-256color", "truecolor", ColourMode::sixteen},  // screen passes it on, cannot show it
      {"screen", "24bit", ColourMode::eight},
      {"vt100", "truecolor", ColourMode::none},  // no colour at all
      {"linux", "", ColourMode::eight},
      {"no-such-terminal", "truecolor", ColourMode::trueColour},
      {"screen.no-such-terminal", "truecolor", ColourMode::sixteen},
  };
  for (const Case& c : cases) {
    const auto profile = profileFromDatabase(c.term, c.colourTerm);
    ASSERT_TRUE(profile) << c.term;
    EXPECT_EQ(profile->vocabulary.colours, c.colours) << c.term << " " << c.colourTerm;
  }
}

// An entry as a table of capabilities.
TerminfoLookup lookupOf(const std::map<std::string, std::string>& texts, int colours,
                        const std::map<std::string, bool>& flags = {}) {
  TerminfoLookup lookup;
  lookup.text = [texts](const char* name) -> std::optional<std::string> {
    const auto found = texts.find(name);
    if (found == texts.end()) return std::nullopt;
    return found->second;
  };
  lookup.number = [colours](const char* name) {
    return std::string_view(name) == "colors" ? colours : -1;
  };
  lookup.flag = [flags](const char* name) {
    const auto found = flags.find(name);
    return found != flags.end() && found->second;
  };
  return lookup;
}

TEST(TerminalProfile, AnEntryThatSaysItTakesRgbColoursGetsThemWithFewColours) {
  for (const char* flag : {"RGB", "Tc"}) {
    const auto entry = lookupOf({{"cup", "\x1b[%i%p1%d;%p2%dH"}}, 8, {{flag, true}});
    const auto profile = profileOf("direct", "truecolor", &entry);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->vocabulary.colours, ColourMode::trueColour) << flag;
  }
}

// Entries of the database with few colours: the flags that say 24-bit
// colour are user-defined capabilities, read from the entry itself.
TEST(TerminalProfile, AnEntryOfTheDatabaseWithTheRgbOrTcFlagGetsRgbColours) {
  std::string folder = (std::filesystem::temp_directory_path() / "profile_test.XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path source = std::filesystem::path(folder) / "entries.src";
  std::ofstream(source) << "zempral-eight|eight colours,\n\tcolors#8, cup=\\E[%i%p1%d;%p2%dH,\n"
                           "zempral-rgb|eight colours and RGB,\n\tRGB, use=zempral-eight,\n"
                           "zempral-tc|eight colours and Tc,\n\tTc, use=zempral-eight,\n";
  const std::string database = folder + "/terminfo";
  const std::string compile = "tic -x -o '" + database + "' '" + source.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
  const char* before = std::getenv("TERMINFO");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("TERMINFO", database.c_str(), 1);
  const std::pair<const char*, ColourMode> cases[] = {
      {"zempral-eight", ColourMode::eight},
      {"zempral-rgb", ColourMode::trueColour},
      {"zempral-tc", ColourMode::trueColour},
  };
  for (const auto& [term, colours] : cases) {
    const auto profile = profileFromDatabase(term, "truecolor");
    ASSERT_TRUE(profile) << term;
    EXPECT_EQ(profile->vocabulary.colours, colours) << term;
  }
  if (before != nullptr) {
    ::setenv("TERMINFO", kept.c_str(), 1);
  } else {
    ::unsetenv("TERMINFO");
  }
  std::filesystem::remove_all(folder);
}

TEST(TerminalProfile, RefusesOnlyATerminalThatCannotPositionTheCursor) {
  const auto noCursor = lookupOf({{"civis", "\x1b[?25l"}}, 8);
  EXPECT_FALSE(profileOf("glass", "", &noCursor));
  EXPECT_FALSE(profileFromDatabase("dumb"));

  // Padding is for slow hardware and never sent; a terminal that wraps at
  // once loses its row after the last column.
  const auto padded = lookupOf({{"cup", "\x1b[%i%p1%d;%p2%dH$<5>"}, {"civis", "\x1b[?25l$<2*/>"}},
                               -1, {{"am", true}});
  const auto profile = profileOf("old", "", &padded);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->hideCursor, "\x1b[?25l");
  EXPECT_EQ(profile->vocabulary.colours, ColourMode::none);
  EXPECT_FALSE(profile->vocabulary.blink);
  EXPECT_FALSE(profile->vocabulary.lastColumnKeepsRow);
  EXPECT_EQ(profile->releaseBytes(), "\x1b[0m" + keypadAndReportsOff);
  EXPECT_EQ(profile->reclaimBytes(), "\x1b[?25l");
}

// The keypad is put back with the entry's own sequence where it has one, and
// the cursor keys with it where that sequence leaves them out.
TEST(TerminalProfile, TheKeypadIsPutBackWithTheEntrysOwnSequence) {
  const struct {
    const char* rmkx;
    const char* keypadOff;
  } cases[] = {
      {"\x1b>$<2>", "\x1b[?1l\x1b>"},
      {"\x1b[?1l\x1b>\x1b[0z", "\x1b[?1l\x1b>\x1b[0z"},
  };
  for (const auto& c : cases) {
    const auto entry = lookupOf({{"cup", "\x1b[%i%p1%d;%p2%dH"}, {"rmkx", c.rmkx}}, 8);
    const auto profile = profileOf("keypad", "", &entry);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->endBytes(), "\x1b[0m" + std::string(c.keypadOff) + std::string(reportsOff))
        << testing::PrintToString(std::string(c.rmkx));
  }
}

// The line-drawing set as the database gives it (padding dropped), xterm's
// for a terminal it does not know; none where the entry names none.
TEST(TerminalProfile, TheLineDrawingSetComesFromTheEntry) {
  const struct {
    const char* term;
    render::LineDrawing lineDrawing;
  } cases[] = {
      {"xterm-256color",
       {"", "\x1b(0", "\x1b(B", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"}},
      {"vt100",
       {"\x1b(B\x1b)0", "\x0e", "\x0f", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"}},
      {"vt220",
       {"\x1b)0", "\x1b(0", "\x1b(B", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"}},
      {"no-such-terminal",
       {"", "\x1b(0", "\x1b(B", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"}},
  };
  for (const auto& c : cases) {
    const auto profile = profileFromDatabase(c.term);
    ASSERT_TRUE(profile) << c.term;
    EXPECT_EQ(profile->lineDrawing, c.lineDrawing) << c.term;
  }
  const std::map<std::string, std::string> noSet = {{"cup", "\x1b[%i%p1%d;%p2%dH"}};
  TerminfoLookup entry;
  entry.text = [&](const char* name) -> std::optional<std::string> {
    const auto found = noSet.find(name);
    return found == noSet.end() ? std::nullopt : std::optional(found->second);
  };
  entry.number = [](const char*) { return -1; };
  entry.flag = [](const char*) { return false; };
  EXPECT_FALSE(profileOf("dumbish", "", &entry)->lineDrawing.usable());
}

}  // namespace
}  // namespace zempral
