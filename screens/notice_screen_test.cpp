// SPDX-License-Identifier: MIT
#include "screens/notice_screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screens/golden_screen.hpp"

namespace zempral {
namespace {

TEST(NoticeScreen, DrawsTheBoxAndLeavesTheCursorAtTheBottomRight) {
  HeadlessConsole rig;
  // The key is queued before the call, so the notice finds it at once and the test runs to its end
  // without a wait.
  rig.keyboard.typeNormal('x');
  NoticeScreen(rig.console);

  const TextScreen& screen = rig.console.screen();
  // Row 24 comes from the wrap in advance; a scroll would move every row.
  EXPECT_EQ(golden::differences(golden::load("notice_screen"), screen), "");
  EXPECT_EQ(screen.cursorRow(), 25);
  EXPECT_EQ(screen.cursorColumn(), 80);
  EXPECT_EQ(screen.attribute(), 7);
}

// The first and last non-blank column of each text row, between the side
// frames at columns 1 and 79.
struct Span {
  int row;
  // Columns count from 1, so 0 in both fields can stand for a row that is blank between its
  // frames.
  int first;
  int last;
};

TEST(NoticeScreen, TextRowsKeepTheBoxGeometry) {
  HeadlessConsole rig;
  rig.keyboard.typeNormal('x');
  NoticeScreen(rig.console);
  const Console& console = rig.console;

  // The order of the entries does not matter, since each names its own row. Rows 1, 5 and 25 are
  // not listed.
  const std::vector<Span> spans = {
      {2, 20, 60}, {3, 20, 61}, {4, 3, 77},  {7, 3, 69},  {9, 3, 77},  {10, 3, 75},
      {11, 3, 23}, {13, 3, 77}, {14, 3, 77}, {15, 3, 75}, {16, 3, 75}, {17, 3, 68},
      {19, 3, 77}, {20, 3, 74}, {21, 3, 74}, {23, 3, 77}, {6, 0, 0},   {8, 0, 0},
      {12, 0, 0},  {18, 0, 0},  {22, 0, 0},  {24, 0, 0},
  };
  for (const Span& span : spans) {
    SCOPED_TRACE("row " + std::to_string(span.row));
    // 186 is the double vertical line of code page 437.
    EXPECT_EQ(console.charAt(span.row, 1), 186);
    EXPECT_EQ(console.charAt(span.row, 79), 186);
    int first = 0;
    int last = 0;
    for (int column = 2; column <= 78; ++column) {
      if (console.charAt(span.row, column) == ' ') continue;
      // The first hit sets first and each later one moves last on, so gaps between words do not
      // end a span. Row 11, with text from column 3 to 23, gives 3 and 23.
      if (first == 0) first = column;
      last = column;
    }
    EXPECT_EQ(first, span.first);
    EXPECT_EQ(last, span.last);
  }
}

struct KeyCase {
  const char* name;
  std::vector<KeyCode> typedBefore;
  // Typed from inside the wait callback. It is empty in the cases whose queue already holds a key,
  // as no wait is expected there.
  std::optional<KeyCode> typedDuringWait;
  int waits;
  // What the next poll finds after the notice returns. A half-taken extended key would show up
  // here, and so would a second key wrongly swallowed.
  std::string leftInQueue;
};

TEST(NoticeScreen, AnyKeyEndsTheWaitAndIsTakenWhole) {
  const std::vector<KeyCase> cases = {
      {"normal key typed before", {KeyCode::normal('a')}, std::nullopt, 0, ""},
      {"extended key typed before", {KeyCode::extended(keys::scanUp)}, std::nullopt, 0, ""},
      {"extended key, then Enter",
       {KeyCode::extended(keys::scanDown), KeyCode::normal(keys::enter)},
       std::nullopt,
       0,
       "\r"},
      {"extended key typed during the wait", {}, KeyCode::extended(keys::scanF1), 1, ""},
  };
  const TextScreen::Cells notice = golden::load("notice_screen");
  for (const KeyCase& keyCase : cases) {
    SCOPED_TRACE(keyCase.name);
    HeadlessConsole rig;
    for (const KeyCode key : keyCase.typedBefore) rig.keyboard.type(key);
    // Stays empty when no wait happens, so the later check on it compares the display only in the
    // case that waits.
    std::string shownAtWait;
    rig.keyboard.onWait([&] {
      // The whole box must be on the display before the wait begins, read
      // from the prompt's first letter.
      shownAtWait = golden::differences(notice, rig.display.shown().value());
      EXPECT_EQ(rig.console.screen().readerPlace(), (TextScreen::Place{25, 24}));
      if (keyCase.typedDuringWait) rig.keyboard.type(*keyCase.typedDuringWait);
    });

    NoticeScreen(rig.console);

    EXPECT_EQ(rig.keyboard.waits(), keyCase.waits);
    EXPECT_EQ(shownAtWait, "");
    EXPECT_EQ(rig.console.pollKey().bytes(), keyCase.leftInQueue);
    // The poll before this one must have emptied the queue, so at most one key was left.
    EXPECT_TRUE(rig.console.pollKey().empty());
  }
}

}  // namespace
}  // namespace zempral
