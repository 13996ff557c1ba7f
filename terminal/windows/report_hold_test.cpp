// SPDX-License-Identifier: MIT
#include "terminal/windows/report_hold.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/windows/fake_console.hpp"

namespace zempral {
namespace {

constexpr DWORD self = 1234;
constexpr DWORD keeper = 1200;
constexpr DWORD commandPrompt = 900;
const std::vector<DWORD> run{self, keeper};

// Only a console with no process but the run's is held for a key: a window
// opened by a double-click, with or without the keeper. A command prompt or
// any other process on it, or a list that cannot be had, ends at once.
TEST(ReportHold, HoldsOnlyAConsoleThatIsTheRunsAlone) {
  struct Case {
    const char* name;
    std::optional<std::vector<DWORD>> processes;
    bool held;
  };
  const std::vector<Case> cases{
      {"the run's own window", {{keeper, self}}, true},
      {"no keeper", {{self}}, true},
      {"a command prompt's", {{commandPrompt, keeper, self}}, false},
      {"more than the list takes", std::vector<DWORD>(9, self), false},
      {"no list", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole console;
    console.processes = c.processes;
    EXPECT_EQ(consoleIsTheRuns(console, run), c.held);
    const INPUT_RECORD typed = press('A', 30, L'a');
    console.input = {typed};
    console.arrivals = {{std::nullopt, {press(VK_RETURN, 28, L'\r')}}};
    holdReportForReading(console, run);
    if (c.held) {
      EXPECT_EQ(console.texts, (std::vector<std::wstring>{L"Press any key to end.", L"\r\n"}));
      EXPECT_TRUE(console.input.empty() && console.arrivals.empty()) << "no key waited for";
    } else {
      EXPECT_TRUE(console.texts.empty());
      EXPECT_EQ(console.waits, 0);
      EXPECT_EQ(console.input.size(), 1u) << "the keys typed ahead were taken";
    }
  }
}

// A key typed before the report does not end the hold, nor do events that
// give no key: a release, a Shift alone, a focus change; the next press does.
TEST(ReportHold, WaitsForAKeyPressedAfterTheReport) {
  FakeConsole console;
  console.processes = {{self}};
  console.input = {press(VK_RETURN, 28, L'\r')};
  console.arrivals = {
      {std::nullopt, {keyEvent(false, 'A', 30, L'a'), press(VK_SHIFT, 42, 0), focusEvent()}},
      {std::nullopt, {press(VK_SPACE, 57, L' '), press('B', 48, L'b')}}};
  holdReportForReading(console, run);
  EXPECT_TRUE(console.arrivals.empty()) << "ended before the space bar";
  ASSERT_EQ(console.input.size(), 1u) << "read beyond the key that ended the hold";
  EXPECT_EQ(console.input.front().Event.KeyEvent.uChar.UnicodeChar, L'b');
}

}  // namespace
}  // namespace zempral
