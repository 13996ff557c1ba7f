// SPDX-License-Identifier: MIT
#include "screens/credits_box.hpp"

#include <gtest/gtest.h>

#include "screens/golden_screen.hpp"
#include "screens/title_picture.hpp"

namespace zempral {
namespace {

// Runs CreditsBox on a headless console and checks its result from three sides: the finished
// screen against a golden file, the wait before drawing, and the area written. The first two tests
// draw the title picture first because the box covers only part of it. The last one starts from a
// patterned screen instead, so that a write outside the box changes a known cell.
TEST(CreditsBox, PopsUpOverTheTitlePicture) {
  HeadlessConsole rig;
  TitlePicture(rig.console);

  CreditsBox(rig.console);

  const TextScreen& screen = rig.console.screen();
  EXPECT_EQ(golden::differences(golden::load("credits_box"), screen), "");
  EXPECT_EQ(screen.cursorRow(), 24);
  EXPECT_EQ(screen.cursorColumn(), 26);
  EXPECT_EQ(screen.attribute(), 112);
}

// The PC timer ticks about 18.2 times a second, so 1.5 seconds come to 27 whole ticks. The
// callback compares the whole screen at each tick, and the key goes in at tick 10, well inside the
// wait.
TEST(CreditsBox, DrawsNothingDuringItsTwentySevenTickWait) {
  HeadlessConsole rig;
  TitlePicture(rig.console);
  const TextScreen::State picture = rig.console.screen().state();
  const std::uint32_t start = rig.clock.ticks();
  int ticks = 0;
  rig.clock.onTick([&] {
    ++ticks;
    EXPECT_EQ(rig.console.screen().state(), picture) << "changed at tick " << ticks;
    if (ticks == 10) rig.keyboard.typeNormal(keys::enter);
  });

  CreditsBox(rig.console);

  EXPECT_EQ(ticks, 27);
  EXPECT_EQ(rig.clock.ticks() - start, 27u);
  EXPECT_NE(rig.console.screen().state(), picture);
  // A key typed during the wait stays queued for the menu.
  EXPECT_EQ(rig.console.pollKey().bytes(), "\r");
}

// A screen where every cell differs from its neighbours in character and
// attribute, so any stray write shows.
TextScreen patterned() {
  TextScreen::State state;
  for (std::size_t i = 0; i < state.cells.size(); ++i) {
    state.cells[i] =
        Cell{static_cast<std::uint8_t>('A' + i % 26), static_cast<std::uint8_t>(i % 251)};
  }
  state.mode = DisplayMode::selectedText;
  return TextScreen::fromState(state).value();
}

TEST(CreditsBox, WritesOnlyColumnsFiveToTwentyFiveOfRowsTwelveToTwentyFour) {
  const TextScreen before = patterned();
  HeadlessConsole rig(before);

  CreditsBox(rig.console);

  const TextScreen& after = rig.console.screen();
  for (int row = 1; row <= TextScreen::rows; ++row) {
    for (int column = 1; column <= TextScreen::columns; ++column) {
      // The frame adds two columns to the 19 inside, so the box spans 5 + 21 - 1 = 25, and its 13
      // rows end at 12 + 13 - 1 = 24.
      const bool inBox = row >= 12 && row <= 24 && column >= 5 && column <= 25;
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
      if (inBox) {
        // Only the attribute is checked here, 7 * 16 + 0 = 112 for colour 0 on 7; the characters
        // are covered by the golden file.
        EXPECT_EQ(after.cell(row, column).attribute, 112);
      } else {
        EXPECT_EQ(after.cell(row, column), before.cell(row, column));
      }
    }
  }
}

}  // namespace
}  // namespace zempral
