// SPDX-License-Identifier: MIT
#include "launcher/launcher.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control/chain/module_header.hpp"
#include "control/host/fake_process_host.hpp"
#include "control/run/hosted_module_context.hpp"
#include "control/test_files.hpp"
#include "screens/credits_box.hpp"
#include "screens/notice_screen.hpp"
#include "screens/title_picture.hpp"
#include "tests/support/headless.hpp"
#include "zempral/cp437.hpp"

namespace zempral {
namespace {

using Cells = TextScreen::Cells;

// Six rows of 39 characters, one for each of screen columns 40 to 78. An entry text of 35
// characters gets one blank in front and one behind to fill the inner width of 37, and the two
// borders make 39. The rows are UTF-8 here, so they must be converted to code page 437 before a
// column can index them.
const std::vector<std::string> launcherBox{
    "╔═════════════════════════════════════╗", "║  Spielercharakter Datenverwaltung   ║",
    "║  Hilfe Während der Spielzeit        ║", "║  Shareware-Meldung & Auskunft       ║",
    "║  QUITT - Zurück zu MS-DOS Ebene     ║", "╚═════════════════════════════════════╝",
};
// Must match the launcher's own hint character for character; its 47 characters fill columns 30 to
// 76 of row 24.
const std::string keyHint = " Mit Pfeiltasten wählen - Mit ENTER bestätigen ";
// Foreground 26 is 16 plus 10: the 16 becomes the blink bit 0x80, the 10 stays in the low four
// bits as 0x0A, and background 0 adds nothing.
constexpr std::uint8_t hintColour = 0x8A;  // 26 on 0: blinking light green

KeyCode down() {
  return KeyCode::extended(keys::scanDown);
}
KeyCode up() {
  return KeyCode::extended(keys::scanUp);
}
KeyCode enter() {
  return KeyCode::normal(keys::enter);
}

// The start-up screens as they look when drawn on their own.
struct StartScreens {
  Cells notice, title, credits;
};

// Draws the screens in the order of the launcher's fresh start, all on one console, and copies the
// cells after each step, before the next one draws over them.
StartScreens drawStartScreens() {
  HeadlessConsole rig;
  // The notice waits for a key, so one is typed ahead to let it return.
  rig.keyboard.typeNormal('x');
  Console& console = rig.console;
  StartScreens screens;
  NoticeScreen(console);
  screens.notice = console.screen().state().cells;
  TitlePicture(console);
  screens.title = console.screen().state().cells;
  CreditsBox(console);
  screens.credits = console.screen().state().cells;
  return screens;
}

// Rows 1 to 6 are the top border, four entries and the bottom border. Columns run from 40 for the
// inner width of 37 plus two borders: 40 + 39 - 1 = 78.
bool inBox(int row, int column) {
  return row <= 6 && column >= 40 && column <= 78;
}
bool inHint(int row, int column) {
  return row == 24 && column >= 30 && column <= 76;
}

// Both ends are included. The result holds raw code page 437 bytes, so an expected text with
// umlauts or box lines has to go through cp437::fromUtf8 first.
std::string text(const TextScreen& screen, int row, int from, int to) {
  std::string bytes;
  for (int column = from; column <= to; ++column) {
    bytes.push_back(static_cast<char>(screen.cell(row, column).character));
  }
  return bytes;
}

// Whether `screen` is `backdrop` with the key hint over it and, inside the
// box's area, the drawn box (highlight on `highlighted`) or, for 0, the
// backdrop's characters put back in 7 on 0.
bool isMenuOver(const TextScreen& screen, const Cells& backdrop, int highlighted) {
  // The hint's characters are settled here in one comparison; the loop below then only has to
  // check their colour.
  if (text(screen, 24, 30, 76) != cp437::fromUtf8(keyHint)) return false;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Cell cell = screen.cell(row, column);
      // Rows and columns count from 1 but the array from 0: row 1, column 1 is index 0, and row
      // 25, column 80 is 24 * 80 + 79 = 1999.
      const Cell under = backdrop[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
      if (inHint(row, column)) {
        if (cell.attribute != hintColour) return false;
      } else if (!inBox(row, column)) {
        if (cell != under) return false;
      } else if (highlighted == 0) {
        // After a choice the box area has its old characters back but not their old colours, so
        // the attribute is compared with 0x07 and not with the backdrop's.
        if (cell != Cell{under.character, 0x07}) return false;
      } else {
        // Converted before indexing, since in UTF-8 a border or umlaut takes several bytes and
        // column - 40 would miss its character. inBox has already limited the row to 6, the size
        // of launcherBox.
        const std::string boxRow = cp437::fromUtf8(launcherBox[static_cast<std::size_t>(row - 1)]);
        const bool entry = row >= 2 && row <= 5 && column >= 41 && column <= 77;
        // Entry n stands on row n + 1, so with entry 1 highlighted row 2 is 0x07 and rows 3 to 5
        // are 0x70. The borders are 0x07 whatever is highlighted.
        const std::uint8_t colour = entry && row != highlighted + 1 ? 0x70 : 0x07;
        const auto character =
            static_cast<std::uint8_t>(boxRow[static_cast<std::size_t>(column - 40)]);
        if (cell != Cell{character, colour}) return false;
      }
    }
  }
  return true;
}

// Drawn on the first call and kept for the whole test process, because classify asks for them at
// every key wait and tick.
const StartScreens& startScreens() {
  static const StartScreens screens = drawStartScreens();
  return screens;
}

// What the screen shows, in the terms of the launcher's paths.
std::string classify(const TextScreen& screen) {
  const StartScreens& start = startScreens();
  const Cells& cells = screen.state().cells;
  if (cells == start.notice) return "notice";
  if (cells == start.title) return "title picture";
  if (cells == start.credits) return "credits box";
  // Highlight 0 stands for the state after a choice, when the box is gone; 1 to 4 are the entries.
  // A screen that matches no state exactly, down to a single cell, ends up as "other" and so shows
  // in the trace.
  for (int highlight = 0; highlight <= 4; ++highlight) {
    const std::string what = highlight == 0 ? "chosen" : "menu " + std::to_string(highlight);
    if (isMenuOver(screen, start.credits, highlight)) return what + " over the credits";
    if (isMenuOver(screen, start.title, highlight)) return what + " over the title";
  }
  return "other";
}

using Events = std::vector<std::pair<std::string, int>>;

// The common block of a sibling chaining back after the introduction.
CommonBlock reEntry() {
  CommonBlock common;
  common.introDone = 1.0F;
  return common;
}

// One launcher process on the headless console and the fake process host,
// with a trace of what the screen showed at every key wait and timer tick.
struct Rig {
  explicit Rig(std::vector<KeyCode> keys, std::vector<std::string> environment = {})
      : script(std::move(keys)), host(std::move(environment)) {
    // The screen is recorded before the next key is typed, so an event shows what the user saw
    // when the key was needed. Each wait gets one key; keys typed ahead through the keyboard cause
    // no wait and leave no event.
    keyboard.onWait([this] {
      trace("key wait: " + classify(console.screen()));
      // The context's error state can only be read while the module lives, so the first wait
      // inside the handler saves it. The test for 0 keeps the first trapped error from being
      // overwritten at later waits.
      if (context != nullptr && context->inHandler() && trappedError == 0) {
        trappedError = context->errorNumber();
        trappedAt = context->errorLocation();
      }
      if (next < script.size()) keyboard.type(script[next++]);
    });
    clock.onTick([this] { trace("tick: " + classify(console.screen())); });
  }

  // Runs the launcher until the process ends; the exit code.
  int run(const std::optional<CommonBlock>& inherited = std::nullopt) {
    // The module lives only as long as this call, so `context` points to it just for the run and
    // is cleared before it goes.
    HostedModuleContext module{console, host, inherited};
    context = &module;
    Launcher launcher{module};
    try {
      // Does not return: the fake host reports the end of the process by throwing ProcessExit,
      // which carries the exit code out to the handler below.
      launcher.run();
    } catch (const ProcessExit& exit) {
      // Copied now, since the module and its common block are gone once this function returns.
      common = module.common();
      context = nullptr;
      return exit.code;
    }
  }

  // Consecutive equal events are counted, not repeated.
  void trace(const std::string& event) {
    // A pause thus becomes one event with its tick count: the launcher's one second after a choice
    // is a single "chosen" entry with 18.
    if (!events.empty() && events.back().first == event) {
      ++events.back().second;
    } else {
      events.emplace_back(event, 1);
    }
  }

  std::vector<KeyCode> script;
  std::size_t next = 0;
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  // Built from the display, keyboard and clock, which therefore have to be declared above it.
  Console console{display, keyboard, clock};
  FakeProcessHost host;
  // Null outside run(), which the key wait hook checks.
  ModuleContext* context = nullptr;
  CommonBlock common;
  Events events;
  // 0 means that no error has been seen in the handler yet.
  std::uint16_t trappedError = 0;
  std::uint32_t trappedAt = 0;
};

TEST(Launcher, FreshStartShowsTheIntroductionThenTheMenu) {
  // The x answers the notice; Up on entry 1 wraps round to entry 4, which ends the program.
  Rig rig({KeyCode::normal('x'), up(), enter()});
  EXPECT_EQ(rig.run(), 0);
  EXPECT_EQ(rig.events, (Events{{"key wait: notice", 1},
                                {"tick: title picture", 27},
                                {"tick: credits box", 5},
                                {"key wait: menu 1 over the credits", 1},
                                {"key wait: menu 4 over the credits", 1},
                                {"tick: chosen over the credits", 18}}));
  // Set by the menu pass once the box returns, so a module chained to would hand it back and skip
  // the introduction.
  EXPECT_EQ(rig.common.introDone, 1.0F);
}

TEST(Launcher, OnlyIntroDoneAboveZeroSkipsTheIntroduction) {
  // -1 and 0.25 pin the test down to "above 0": neither "not 0" nor "equal to 1" would pass all
  // four cases.
  const struct {
    float introDone;
    const char* firstEvent;
  } cases[] = {
      {0.0F, "key wait: notice"},
      {-1.0F, "key wait: notice"},
      {1.0F, "key wait: menu 1 over the title"},
      {0.25F, "key wait: menu 1 over the title"},
  };
  for (const auto& c : cases) {
    Rig rig({KeyCode::normal('x'), up(), enter()});
    const CommonBlock handed{c.introDone, {9, 8, 7, 6}, Text("text one"), Text("text two")};
    EXPECT_EQ(rig.run(handed), 0);
    ASSERT_FALSE(rig.events.empty());
    EXPECT_EQ(rig.events.front().first, c.firstEvent) << c.introDone;
    // Only introDone changes, to exactly 1 even from 0.25; the numbers and both texts come through
    // as handed over.
    EXPECT_EQ(rig.common, (CommonBlock{1.0F, {9, 8, 7, 6}, Text("text one"), Text("text two")}));
  }
}

TEST(Launcher, ReEntryShowsOnlyTheTitlePictureAndTheMenu) {
  // Entry 2's sibling is missing: trapped, and the menu comes back the same.
  Rig again({down(), enter(), up(), enter()});
  EXPECT_EQ(again.run(reEntry()), 0);
  // The missing file shows up only after the 18 ticks: preparing the hand-over in the pause raises
  // nothing, and chainTo then raises the error. The new menu pass starts on entry 1 again, not on
  // the entry that failed.
  EXPECT_EQ(again.events, (Events{{"key wait: menu 1 over the title", 1},
                                  {"key wait: menu 2 over the title", 1},
                                  {"tick: chosen over the title", 18},
                                  {"key wait: menu 1 over the title", 1},
                                  {"key wait: menu 4 over the title", 1},
                                  {"tick: chosen over the title", 18}}));
  EXPECT_EQ(again.trappedError, errors::fileNotFound);
}

TEST(Launcher, EnterTypedDuringTheIntroductionChoosesEntryOne) {
  // The script's Enter is meant for the second menu; the x and the Enter typed below are already
  // waiting when the introduction starts.
  Rig rig({enter()});
  rig.keyboard.type(KeyCode::normal('x'));
  rig.keyboard.type(enter());
  EXPECT_EQ(rig.run(), 0);
  // No wait at the notice nor at the first box: the box takes the Enter at
  // once, entry 1's sibling is missing, and the trap brings the menu back.
  EXPECT_EQ(rig.events, (Events{{"tick: title picture", 27},
                                {"tick: credits box", 5},
                                {"tick: chosen over the credits", 18},
                                {"key wait: menu 1 over the title", 1},
                                {"tick: chosen over the title", 18}}));
  // The second choice of entry 1 fails like the first, but the run's one trap is used up, so the
  // error is fatal and reported.
  EXPECT_TRUE(rig.host.consoleText().starts_with("Error 53  at pgm-ctr:"));
}

TEST(Launcher, EntryFourClearsTheScreenAndEnds) {
  Rig rig({down(), down(), down(), enter()});
  EXPECT_EQ(rig.run(reEntry()), 0);
  const TextScreen& screen = rig.console.screen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(text(screen, row, 1, 80), std::string(80, ' ')) << row;
  }
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_TRUE(rig.display.restored());
  EXPECT_TRUE(rig.host.childStarts().empty());
  EXPECT_EQ(rig.host.consoleText(), "");
}

TEST(Launcher, EntryThreeRunsTheBatchFileThroughTheInterpreterThenEnds) {
  // The blanks in front of the interpreter's path must be dropped, as the program name expected
  // below has none.
  Rig rig({down(), down(), enter()}, {"PATH=/bin", "COMSPEC=   /opt/dos/command.sh"});
  std::optional<TextScreen> atChild;
  // Stays -1 if the hook never runs, a value that no count of presents can equal.
  int presentsAtChild = -1;
  rig.host.whileChildRuns([&] {
    atChild = rig.display.shown();
    presentsAtChild = rig.display.presents();
  });
  EXPECT_EQ(rig.run(reEntry()), 0);
  ASSERT_EQ(rig.host.childStarts().size(), 1U);
  EXPECT_EQ(rig.host.childStarts()[0].program, "/opt/dos/command.sh");
  EXPECT_EQ(rig.host.childStarts()[0].arguments, (std::vector<std::string>{"/C", "VARNOKI.BAT"}));
  ASSERT_TRUE(atChild.has_value());
  EXPECT_EQ(classify(*atChild), "chosen over the title");
  // Entry 3 leaves the screen standing, unlike entry 4, with the cursor on the row below the
  // six-row box.
  EXPECT_EQ(atChild->cursorRow(), 7);
  EXPECT_EQ(atChild->cursorColumn(), 1);
  EXPECT_EQ(rig.display.reclaims(), 1);
  EXPECT_EQ(rig.display.presents(), presentsAtChild) << "nothing shown after the interpreter";
  EXPECT_TRUE(rig.display.restored());
  EXPECT_EQ(rig.host.consoleText(), "");
}

// A trapped error brings back the title picture and the menu with the
// highlight on entry 1; the next error of the run is fatal.
TEST(Launcher, FirstErrorIsTrappedAndTheSecondIsFatal) {
  // `childFailure` is the errno that starting the interpreter fails with, 0 for none. `trapped` is
  // the first error's number and `report` belongs to the second, so the two can differ: ENOENT is
  // trapped as 76, then the missing sibling is reported as 53.
  const struct {
    const char* name;
    std::vector<std::string> environment;
    int childFailure;
    std::vector<KeyCode> keys;
    std::uint16_t trapped;
    std::string report;  // how the report begins; empty for none
  } cases[] = {
      {"entry 1 twice", {}, 0, {enter(), enter()}, 53, "Error 53  at pgm-ctr:"},
      {"entry 1, then entry 2", {}, 0, {enter(), down(), enter()}, 53, "Error 53  at pgm-ctr:"},
      {"no COMSPEC, then quit", {"PATH=/bin"}, 0, {up(), up(), enter(), up(), enter()}, 5, ""},
      {"no COMSPEC twice",
       {"COMSPECS=/x"},
       0,
       {up(), up(), enter(), up(), up(), enter()},
       5,
       "Error 5  at pgm-ctr:"},
      {"interpreter path missing, then entry 1",
       {"COMSPEC=/nonexistent/command.sh"},
       ENOENT,
       {up(), up(), enter(), enter()},
       76,
       "Error 53  at pgm-ctr:"},
      {"interpreter not allowed twice",
       {"COMSPEC=/bin/command.sh"},
       EACCES,
       {up(), up(), enter(), up(), up(), enter()},
       75,
       "Error 75  at pgm-ctr:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.keys, c.environment);
    rig.host.failChildStartsWith(c.childFailure);
    EXPECT_EQ(rig.run(reEntry()), 0);
    // Every key was asked for, so the run did come back to the menu after the trap and did not end
    // at the first error.
    EXPECT_EQ(rig.next, c.keys.size());
    EXPECT_EQ(rig.trappedError, c.trapped);
    EXPECT_EQ(rig.events.at(0).first, "key wait: menu 1 over the title");
    if (c.report.empty()) {
      EXPECT_EQ(rig.host.consoleText(), "");
    } else {
      EXPECT_TRUE(rig.host.consoleText().starts_with(c.report)) << rig.host.consoleText();
    }
  }
}

// The same failing call is reported with the same location in every run.
TEST(Launcher, SecondMissingSiblingIsReportedWithItsFixedLocation) {
  std::vector<std::string> reports;
  for (int run = 0; run < 2; ++run) {
    Rig rig({enter(), enter()});
    EXPECT_EQ(rig.run(reEntry()), 0);
    EXPECT_NE(rig.trappedAt, 0U);
    // Both errors come from the same chainTo call in dispatch, so the location saved from the
    // trapped one predicts the fatal report.
    EXPECT_EQ(rig.host.consoleText(),
              "Error 53  at pgm-ctr: " + std::to_string(rig.trappedAt) + " \n");
    reports.push_back(rig.host.consoleText());
  }
  EXPECT_EQ(reports[1], reports[0]);
}

// Entries 1 and 2 make their hand-over ready in the pause before it: the
// target is opened once for that and once by chainTo, the pause keeps its
// 18 ticks over the screen without the box, and the module runs.
TEST(Launcher, EntriesOneAndTwoPrepareTheirHandOverInThePause) {
  ScratchFolder scratch{"launcher_test"};
  // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
  // of ELF would become part of the escape.
  const std::string code =
      "\x7F"
      "ELF the sibling";
  const auto header =
      module::encodeHeader(module::launcherHeader(static_cast<std::uint32_t>(code.size())));
  writeFile(scratch.path() + "QX.LMD", std::string(header.begin(), header.end()) + code);
  writeFile(scratch.path() + "KORBU.EXE",
            module::exeLayoutPrefix(static_cast<std::uint32_t>(code.size())) + code);
  const auto home = std::filesystem::current_path();
  // The launcher names its targets without a folder, so the files are found only from within the
  // scratch folder.
  std::filesystem::current_path(scratch.path());
  const struct {
    std::vector<KeyCode> keys;
    std::string target;
  } cases[] = {{{enter()}, "QX.LMD"}, {{down(), enter()}, "KORBU.EXE"}};
  for (const auto& c : cases) {
    Rig rig(c.keys);
    EXPECT_EQ(rig.run(reEntry()), 0);
    EXPECT_EQ(rig.host.opened(), (std::vector<std::string>{c.target, c.target}));
    ASSERT_EQ(rig.host.execs().size(), 1U) << c.target << rig.host.consoleText();
    // What runs is the code alone, without the header or prefix written in front of it.
    EXPECT_EQ(rig.host.execs()[0].code, code);
    EXPECT_EQ(rig.events.back(), (std::pair<std::string, int>{"tick: chosen over the title", 18}));
  }
  std::filesystem::current_path(home);
}

}  // namespace
}  // namespace zempral
