// SPDX-License-Identifier: MIT
#include "screens/title_picture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/golden_screen.hpp"

namespace zempral {
namespace {

// What the picture is drawn over.
enum class Before {
  freshDisplay,     // still in the mode the process started in
  textModeAlready,  // setTextMode has switched already
  pendingScroll,    // a sibling left text and a pending scroll behind
};

TextScreen leftBySibling() {
  TextScreen::State state;
  for (Cell& cell : state.cells) cell = Cell{'#', 0x1E};
  state.row = 24;
  state.column = 0;
  state.mode = DisplayMode::selectedText;
  return TextScreen::fromState(state).value();
}

struct Case {
  const char* name;
  Before before;
  int foreground;
  int background;
  const char* golden;
};

TEST(TitlePicture, MatchesThePictureForEveryStartingScreen) {
  const std::vector<Case> cases = {
      {"fresh display, 7 on 0", Before::freshDisplay, 7, 0, "title_picture"},
      // The mode switch blanks the screen in 7 on 0 whatever the colour.
      {"fresh display, 0 on 7", Before::freshDisplay, 0, 7, "title_picture"},
      {"text mode, 7 on 0", Before::textModeAlready, 7, 0, "title_picture"},
      // Only the clear fills the cells that the picture never writes.
      {"text mode, 0 on 7", Before::textModeAlready, 0, 7, "title_picture_reverse"},
      {"pending scroll, 7 on 0", Before::pendingScroll, 7, 0, "title_picture"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    HeadlessConsole rig(testCase.before == Before::pendingScroll ? leftBySibling() : TextScreen{});
    if (testCase.before == Before::textModeAlready) rig.console.setTextMode();
    rig.console.setColour(testCase.foreground, testCase.background);

    TitlePicture(rig.console);

    const TextScreen& screen = rig.console.screen();
    // The ground strip reaches row 24 by the wrap in advance; a scroll would
    // move every row of the picture.
    EXPECT_EQ(golden::differences(golden::load(testCase.golden), screen), "");
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 80);
    EXPECT_EQ(screen.attribute(), 7);
  }
}

TEST(TitlePicture, SecondCallTurnsTheUnwrittenCellsToNormalColour) {
  HeadlessConsole rig;
  rig.console.setTextMode();
  rig.console.setColour(0, 7);
  TitlePicture(rig.console);
  ASSERT_EQ(golden::differences(golden::load("title_picture_reverse"), rig.console.screen()), "");

  TitlePicture(rig.console);

  EXPECT_EQ(golden::differences(golden::load("title_picture"), rig.console.screen()), "");
}

TEST(TitlePicture, TwoCallsInARowEqualOne) {
  HeadlessConsole rig;
  TitlePicture(rig.console);
  const TextScreen::State once = rig.console.screen().state();

  TitlePicture(rig.console);

  EXPECT_EQ(rig.console.screen().state(), once);
}

}  // namespace
}  // namespace zempral
