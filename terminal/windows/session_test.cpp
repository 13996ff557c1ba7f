// SPDX-License-Identifier: MIT
#include "terminal/windows/session.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "terminal/screen_view.hpp"
#include "terminal/windows/console_calls.hpp"
#include "terminal/windows/fake_console.hpp"

namespace zempral {
namespace {

std::string handOverOf(const ConsoleModes& modes) {
  TerminalHandOver handOver;
  handOver.original = modes;
  return encodeHandOver(handOver);
}

TEST(ConsoleModes, TravelInTheHandOverAndACutStateIsRefused) {
  const ConsoleModes modes{0x1F7, 0x7, 437, 65001};
  const std::string state = handOverOf(modes);
  const auto got = decodeHandOver(state, ConsoleModes{});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->original, modes);
  for (std::size_t n = 0; n < state.size(); ++n) {
    EXPECT_FALSE(decodeHandOver(state.substr(0, n), ConsoleModes{}).has_value()) << n;
  }
  EXPECT_FALSE(decodeHandOver(state + '\0', ConsoleModes{}).has_value());
}

TEST(WindowsConsoleProfile, IsXtermsWithBackColourErase) {
  TerminalProfile expected = xtermProfile();
  expected.vocabulary.backColourErase = true;
  EXPECT_EQ(windowsConsoleProfile(), expected);
}

// The tests run with pipes for standard input and output: no console to
// take over, and nothing changed by trying.
TEST(WindowsConsoleSession, RefusesWhereThereIsNoConsole) {
  EXPECT_THROW(WindowsConsoleSession session(terminalStartOfProcess()), std::system_error);
  const ConsoleModes modes{1, 2, 3, 4};
  EXPECT_THROW((void)WindowsConsoleSession::resume(terminalStartOfProcess(handOverOf(modes))),
               std::system_error);
}

// The keeper's end of the session's channel: the lines told so far.
class KeeperPipe {
 public:
  KeeperPipe() { CreatePipe(&reading_, &writing_, nullptr, 4096); }
  ~KeeperPipe() {
    CloseHandle(reading_);
    CloseHandle(writing_);
  }
  KeeperPipe(const KeeperPipe&) = delete;
  KeeperPipe& operator=(const KeeperPipe&) = delete;

  [[nodiscard]] void* channel() const { return writing_; }
  std::string told() {
    std::array<char, 256> buffer{};
    DWORD waiting = 0;
    DWORD got = 0;
    while (PeekNamedPipe(reading_, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0 &&
           ReadFile(reading_, buffer.data(), buffer.size(), &got, nullptr) && got > 0) {
      told_.append(buffer.data(), got);
    }
    return told_;
  }

 private:
  HANDLE reading_ = nullptr;
  HANDLE writing_ = nullptr;
  std::string told_;
};

TextScreen screenWith(const char* text) {
  TextScreen screen;
  screen.moveCursor(5, 10);
  screen.printText(text);
  return screen;
}

// The VT renderer as the session sets it up for `screen` on a console of
// 80 x 25 that shows nothing known yet.
render::Renderer rendererFor(const TextScreen& screen) {
  const TerminalProfile profile = windowsConsoleProfile();
  render::Renderer renderer({render::Charset::utf8, profile.vocabulary});
  renderer.setTerminalSize({25, 80});
  renderer.setWindow(*windowFor({25, 80}, screen.state().cells));
  return renderer;
}

// What the VT renderer sends for `screen` on such a console.
std::string rendererFrame(const TextScreen& screen) {
  render::Renderer renderer = rendererFor(screen);
  std::string frame;
  renderer.render(screen, frame);
  return frame;
}

constexpr std::string_view enterAlternate = "\x1b[?1049h";
constexpr std::string_view leaveAlternate = "\x1b[?1049l";

TEST(WindowsConsoleSession, DrawsThroughTheVtRendererInOneWritePerFrame) {
  FakeConsole console;
  KeeperPipe keeper;
  {
    WindowsConsoleSession session(terminalStartOfProcess(), console, keeper.channel());
    EXPECT_NE(console.modes.output & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
    EXPECT_EQ(console.modes.outputCodePage, static_cast<UINT>(CP_UTF8));
    EXPECT_EQ(console.modes.input & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0u);
    EXPECT_EQ(keeper.told(), "taken\n");

    const std::size_t before = console.writes.size();
    const TextScreen first = screenWith("Hallo");
    session.present(first);
    ASSERT_EQ(console.writes.size(), before + 1);
    EXPECT_EQ(console.writes.back(), windowsConsoleProfile().startBytes() + rendererFrame(first));
    EXPECT_TRUE(console.writes.back().starts_with(enterAlternate));

    session.present(first);
    EXPECT_EQ(console.writes.size(), before + 1) << "an unchanged screen is written again";
    session.present(screenWith("Hallo Welt"));
    ASSERT_EQ(console.writes.size(), before + 2);
    EXPECT_EQ(console.writes.back().find(enterAlternate), std::string::npos);
  }
  EXPECT_NE(console.writes.back().find(leaveAlternate), std::string::npos);
  EXPECT_EQ(console.modes, FakeConsole::found);
  EXPECT_EQ(keeper.told(), "taken\ngiven\n");
}

// Every way out (the end of the session is the first test's) gives back the modes, the code pages
// and the cursor exactly as found, leaves the alternate screen and tells the keeper; after a
// control event nothing of the session reaches the console any more.
TEST(WindowsConsoleSession, GivesTheConsoleBackOnEveryWayOut) {
  struct Way {
    const char* name;
    std::function<void(WindowsConsoleSession&, FakeConsole&)> out;
    bool controlEvent;
  };
  const auto event = [](DWORD which) {
    return [which](WindowsConsoleSession&, FakeConsole& console) {
      ASSERT_NE(console.handler, nullptr);
      EXPECT_EQ(console.handler(which), FALSE) << "the process is not let end";
    };
  };
  const std::vector<Way> ways{
      {"restore", [](WindowsConsoleSession& s, FakeConsole&) { s.restore(screenWith("x")); },
       false},
      {"Ctrl+C", event(CTRL_C_EVENT), true},
      {"Ctrl+Break", event(CTRL_BREAK_EVENT), true},
      {"the window closed", event(CTRL_CLOSE_EVENT), true},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    FakeConsole console;
    KeeperPipe keeper;
    {
      WindowsConsoleSession session(terminalStartOfProcess(), console, keeper.channel());
      session.present(screenWith("Hallo"));
      way.out(session, console);
      EXPECT_EQ(console.modes, FakeConsole::found);
      EXPECT_TRUE(console.cursorAsFound());
      if (way.controlEvent) {
        EXPECT_NE(console.writes.back().find(leaveAlternate), std::string::npos);
        const std::size_t writes = console.writes.size();
        session.present(screenWith("danach"));
        session.release(screenWith("danach"));
        session.reclaim(screenWith("danach"));
        EXPECT_EQ(console.writes.size(), writes) << "written after the console was given back";
        EXPECT_EQ(console.modes, FakeConsole::found);
      }
    }
    EXPECT_NE(console.writes.back().find(leaveAlternate), std::string::npos);
    EXPECT_EQ(console.modes, FakeConsole::found);
    EXPECT_TRUE(console.cursorAsFound());
    EXPECT_EQ(console.handler, nullptr);
    EXPECT_EQ(keeper.told(), "taken\ngiven\n");
  }
}

TEST(WindowsConsoleSession, LeavesCtrlCToAChildAndTheConsoleInItsModes) {
  FakeConsole console;
  KeeperPipe keeper;
  WindowsConsoleSession session(terminalStartOfProcess(), console, keeper.channel());
  const TextScreen screen = screenWith("Hallo");
  session.present(screen);
  session.release(screen);
  EXPECT_EQ(console.modes, FakeConsole::found);
  EXPECT_EQ(keeper.told(), "taken\ngiven\n");
  console.modes.input = 0x1F;  // as the child set it
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    EXPECT_EQ(console.handler(event), TRUE);
  }
  EXPECT_EQ(console.modes.input, 0x1Fu);
  session.reclaim(screen);
  EXPECT_NE(console.modes.output & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
  EXPECT_EQ(keeper.told(), "taken\ngiven\ntaken\n");
  // Closing the window ends the process whoever has the console.
  session.release(screen);
  EXPECT_EQ(console.handler(CTRL_CLOSE_EVENT), FALSE);
  EXPECT_EQ(console.modes, FakeConsole::found);
}

// A console that prints the sequences is found by one test write; a legacy
// console, which refuses the VT mode, is not written a single byte.
TEST(WindowsConsoleSession, DrawsThroughTheCellsWhereTheConsoleDoesNotObeySequences) {
  struct Case {
    const char* name;
    bool takesVt;
    bool printsVt;
    std::size_t writes;
  };
  for (const Case& c : {Case{"prints them", true, true, 1}, Case{"refuses VT", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.takesVt = c.takesVt;
    console.printsVt = c.printsVt;
    KeeperPipe keeper;
    {
      WindowsConsoleSession session(terminalStartOfProcess(), console, keeper.channel());
      EXPECT_EQ(keeper.told(), "taken\n");
      session.present(screenWith("Hallo"));
      EXPECT_EQ(console.cellWrites, 1);
      EXPECT_EQ(console.cursor.bVisible, FALSE);
      EXPECT_EQ(console.writes.size(), c.writes) << "more than the test of the console was written";
      // The hidden cursor stands after the text, where a screen reader looks.
      EXPECT_EQ(console.cursorAt.X, 14);
      EXPECT_EQ(console.cursorAt.Y, 4);
      session.present(screenWith("Hallo Welt"));
      EXPECT_EQ(console.cellWrites, 2);
      EXPECT_EQ(console.cursorAt.X, 19);
    }
    EXPECT_EQ(console.writes.size(), c.writes) << "sequences written to a console that prints them";
    EXPECT_EQ(console.modes, FakeConsole::found);
    EXPECT_TRUE(console.cursorAsFound());
    EXPECT_EQ(keeper.told(), "taken\ngiven\n");
  }
}

// Quick Edit and insert mode are off, and so is the console's own wrap at the
// margin, from the start to a child program and again after it, on the VT
// way and the cell buffer's; each time given back as found. A console that
// does not report Quick Edit and insert mode in its mode keeps them.
TEST(WindowsConsoleSession, TakesQuickEditInsertAndWrapOffAndGivesThemBack) {
  struct Case {
    const char* name;
    bool takesVt;
    DWORD foundInput;
    DWORD runInput;
  };
  constexpr DWORD lineInput = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  constexpr DWORD keyInput = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
  const std::vector<Case> cases{
      {"VT", true, FakeConsole::found.input, keyInput | ENABLE_EXTENDED_FLAGS},
      {"legacy", false, FakeConsole::found.input, keyInput | ENABLE_EXTENDED_FLAGS},
      {"not reported", true, lineInput | quickEditAndInsert, keyInput | quickEditAndInsert},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.takesVt = c.takesVt;
    console.modes.input = c.foundInput;
    const ConsoleModes found = console.modes;
    const DWORD vt = c.takesVt ? DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING} : 0;
    const auto expectRunModes = [&] {
      EXPECT_EQ(console.modes.input, c.runInput);
      EXPECT_EQ(console.modes.output, DWORD{ENABLE_PROCESSED_OUTPUT} | vt);
    };
    {
      WindowsConsoleSession session(terminalStartOfProcess(), console, nullptr);
      const TextScreen screen = screenWith("Hallo");
      session.present(screen);
      expectRunModes();
      session.release(screen);
      EXPECT_EQ(console.modes, found);
      session.reclaim(screen);
      expectRunModes();
    }
    EXPECT_EQ(console.modes, found);
  }
}

TEST(WindowsConsoleSession, RefusesAConsoleThatTakesNoOutputModeAndLeavesItAsFound) {
  FakeConsole console;
  console.takesModes = false;
  KeeperPipe keeper;
  EXPECT_THROW(WindowsConsoleSession(terminalStartOfProcess(), console, keeper.channel()),
               std::system_error);
  EXPECT_EQ(console.modes, FakeConsole::found);
  EXPECT_EQ(console.handler, nullptr);
  EXPECT_EQ(keeper.told().find("taken"), std::string::npos);
  // The failed session is closed: the next one opens.
  console.takesModes = true;
  EXPECT_NO_THROW(WindowsConsoleSession(terminalStartOfProcess(), console, nullptr));
}

// A resumed session draws on the screen it is handed and gives back the
// modes that the first module of the run found, not those it meets.
TEST(WindowsConsoleSession, ResumedGivesBackTheModesFirstFound) {
  FakeConsole console;
  const ConsoleModes first{0x7, 0x3, 437, 437};
  {
    const auto session =
        WindowsConsoleSession::resume(terminalStartOfProcess(handOverOf(first)), console, nullptr);
    EXPECT_EQ(session->foundModes(), first);
    session->present(screenWith("Hallo"));
    EXPECT_EQ(console.writes.back().find(enterAlternate), std::string::npos);
  }
  EXPECT_EQ(console.modes, first);
  EXPECT_NE(console.writes.back().find(leaveAlternate), std::string::npos);
}

INPUT_RECORD resizeEvent() {
  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  return record;
}

const INPUT_RECORD enter = press(VK_RETURN, 28, L'\r');
const INPUT_RECORD down = press(VK_DOWN, 80, 0, 1, ENHANCED_KEY);

// The session takes one event from the console's buffer for each key asked
// for, so that whatever follows stays there for the next module of the run;
// events that give no key are passed over, a held key's repeats all count.
TEST(WindowsConsoleSession, TakesOneKeyAtATimeAndLeavesTheRestInTheBuffer) {
  FakeConsole console;
  WindowsConsoleSession session(terminalStartOfProcess(), console, nullptr);
  session.present(screenWith("Hallo"));
  console.input = {focusEvent(), keyEvent(false, 'Q', 16, L'q'), press('A', 30, L'a', 3), down};
  for (int repeat = 0; repeat < 3; ++repeat) {
    EXPECT_EQ(session.takeKey(), std::optional(KeyCode::normal('a'))) << repeat;
    ASSERT_EQ(console.input.size(), 1u) << "read beyond the key asked for";
  }
  EXPECT_EQ(session.takeKey(), std::optional(KeyCode::extended(80)));
  EXPECT_TRUE(console.input.empty());
  EXPECT_EQ(session.takeKey(), std::nullopt);

  console.arrivals = {{std::nullopt, {focusEvent()}}, {std::nullopt, {enter}}};
  session.waitForKey();
  EXPECT_EQ(console.waits, 2) << "waited other than once for each arrival of input";
  EXPECT_EQ(session.takeKey(), std::optional(KeyCode::normal(13)));
}

// A timed pause leaves a key typed meanwhile in the buffer and blocks on
// the timer alone, rather than waking for the key again and again.
TEST(WindowsConsoleSession, PausesWithoutTakingTheKeysTypedMeanwhile) {
  FakeConsole console;
  WindowsConsoleSession session(terminalStartOfProcess(), console, nullptr);
  session.present(screenWith("Hallo"));
  console.input = {down};
  session.waitForTicks(2);
  EXPECT_EQ(console.input.size(), 1u) << "the pause took the key";
  EXPECT_LE(console.waits, 2) << "the pause woke for the waiting key";
  EXPECT_EQ(session.takeKey(), std::optional(KeyCode::extended(80)));
}

// A window made too small while the session waits for a key shows how large
// it must be and drops the keys typed then; grown again, it gets the whole
// screen drawn afresh, without a frame asked for.
TEST(WindowsConsoleSession, RedrawsOnAResizeAndDropsKeysWhileTooSmall) {
  FakeConsole console;
  WindowsConsoleSession session(terminalStartOfProcess(), console, nullptr);
  const TextScreen screen = screenWith("Hallo");
  session.present(screen);
  const std::size_t before = console.writes.size();
  const render::Size small{20, 60};
  console.arrivals = {{small, {resizeEvent(), press('X', 45, L'x')}},
                      {render::Size{25, 80}, {resizeEvent(), enter}}};
  session.waitForKey();

  std::string message;
  appendTooSmallMessage(small, surroundingsFromEnvironment(processEnvironment()), message);
  render::Renderer renderer = rendererFor(screen);
  std::string repaint;
  renderer.repaint(screen, repaint);
  ASSERT_EQ(console.writes.size(), before + 2);
  EXPECT_EQ(console.writes[before], message);
  EXPECT_EQ(console.writes[before + 1], repaint);
  EXPECT_EQ(session.takeKey(), std::optional(KeyCode::normal(13)))
      << "the key typed while too small";
  EXPECT_TRUE(console.input.empty());
}

}  // namespace
}  // namespace zempral
