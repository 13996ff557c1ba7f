// SPDX-License-Identifier: MIT
#include "zempral/console.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "console/whole_number.hpp"
#include "errors/raised_error.hpp"
#include "tests/support/headless.hpp"

namespace zempral {
namespace {

// Each test gets its own console, display, keyboard and clock as members, so no keys or ticks
// carry over.
struct ConsoleTest : ::testing::Test, HeadlessConsole {};

TEST_F(ConsoleTest, PollKeyGivesOneKeyCodeOrNothingAndNeverWaits) {
  EXPECT_TRUE(console.pollKey().empty());
  EXPECT_TRUE(console.pollKey().empty());
  keyboard.typeExtended(keys::scanUp);
  keyboard.typeNormal(keys::enter);
  keyboard.typeNormal(' ');
  keyboard.typeNormal('H');
  // An extended key is a zero byte and its scan code. Up has the scan code of the letter H, so
  // only the zero tells it from the H typed last.
  EXPECT_EQ(console.pollKey().bytes(), std::string({'\0', 'H'}));
  EXPECT_EQ(console.pollKey().bytes(), "\r");
  EXPECT_EQ(console.pollKey().bytes(), " ");
  EXPECT_EQ(console.pollKey().bytes(), "H");
  EXPECT_TRUE(console.pollKey().empty());
  EXPECT_EQ(keyboard.waits(), 0);
}

TEST_F(ConsoleTest, ReadKeysConsumesAnExtendedKeyWhole) {
  keyboard.typeExtended(keys::scanUp);
  // One key counts as one byte here, and an extended key's character is 0; its scan code is
  // dropped and not kept for the next read.
  EXPECT_EQ(console.readKeys(1).bytes(), std::string(1, '\0'));
  EXPECT_TRUE(console.pollKey().empty()) << "the scan code is gone";
  EXPECT_EQ(keyboard.waits(), 0) << "a key typed ahead ends the read at once";
}

TEST_F(ConsoleTest, ReadKeysWaitsShowingTheScreenFirst) {
  console.printText(Text("drawn"));
  // The keyboard starts empty, so readKeys has to wait; both keys typed here then satisfy the read
  // of two.
  keyboard.onWait([&] {
    ASSERT_TRUE(display.shown().has_value());
    EXPECT_EQ(display.shown()->charAt(1, 1), 'd') << "the screen is shown before the wait";
    keyboard.typeNormal('a');
    keyboard.typeNormal('b');
  });
  EXPECT_EQ(console.readKeys(2).bytes(), "ab");
  EXPECT_EQ(console.readKeys(0).bytes(), "");
  EXPECT_EQ(errorRaisedBy([&] { (void)console.readKeys(-1); }), errors::illegalCall);
}

TEST(DelayTicks, SecondsBecomeWholeTicksHalvesToEven) {
  struct Case {
    double seconds;
    std::uint32_t ticks;
  };
  // The product is rounded, not cut off: 0.25 s is 4.55 ticks and gives 5, 0.02 s is 0.36 and
  // gives 0. The longest delay allowed is 86400 s.
  for (const Case c : {Case{0, 0}, Case{0.02, 0}, Case{0.25, 5}, Case{1, 18}, Case{1.5, 27},
                       Case{86400, 1573040}, Case{10, 182}}) {
    EXPECT_EQ(delayTicks(c.seconds), c.ticks) << c.seconds;
  }
  // The range is checked on the seconds before rounding, so even -1e-9, which would round to 0
  // ticks, is refused.
  for (const double bad : {-0.1, 86400.5, -1e-9}) {
    EXPECT_EQ(errorRaisedBy([&] { (void)delayTicks(bad); }), errors::illegalCall) << bad;
  }
}

TEST(WholeNumbers, NearestWithHalvesToEven) {
  struct Case {
    double value;
    long whole;
  };
  // Ties go to the even neighbour: 2.5 gives 2, but 3.5 gives 4.
  for (const Case c : {Case{2.5, 2}, Case{3.5, 4}, Case{-2.5, -2}, Case{0.5, 0}, Case{1.4999, 1},
                       Case{37.0, 37}, Case{4.55, 5}}) {
    EXPECT_EQ(wholeOf(c.value), c.whole) << c.value;
  }
}

TEST_F(ConsoleTest, DelayWaitsItsTicksWithoutTouchingKeysOrScreen) {
  keyboard.typeNormal(keys::enter);
  console.printText(Text("x"));
  int changes = 0;
  // Runs at each tick of the wait, so finding the x here shows that the screen was presented
  // before the wait began.
  clock.onTick([&] {
    ++changes;
    EXPECT_EQ(display.shown()->charAt(1, 1), 'x');
  });
  console.delaySeconds(0.25);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(clock.ticks(), 5U);
  EXPECT_EQ(clock.waits(), 1) << "one wait for the whole delay";
  console.delaySeconds(0);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(clock.waits(), 1) << "no wait for a delay of no ticks";
  EXPECT_EQ(keyboard.waiting(), 1U) << "a delay neither reads nor discards keys";
  EXPECT_EQ(errorRaisedBy([&] { console.delaySeconds(-0.1); }), errors::illegalCall);
  // The refused delay has not moved the clock.
  EXPECT_EQ(clock.ticks(), 5U);
}

TEST_F(ConsoleTest, DelayLastsFromOneTickChangeToTheNext) {
  // A clock that is part-way through a tick still counts whole changes.
  clock.advance(1000);
  console.delaySeconds(1.5);
  // 1.5 s is 27.3 ticks, so 27 are added to the 1000 already passed.
  EXPECT_EQ(clock.ticks(), 1027U);
}

// Work done in a delay runs once, with the screen shown, and takes nothing
// from the delay's length: the delay ends at the tick it ends at without
// work, or when the work ends if it outlasts the delay.
TEST_F(ConsoleTest, WorkDoneInADelayLeavesItsEndWhereItWas) {
  const struct {
    double seconds;
    std::uint32_t workTicks;
    std::uint32_t endTick;
    // One second is 18 ticks. Work of 7 leaves 11 to wait, work of 18 leaves none, and work of 30
    // ends the delay at 30. A delay of no ticks returns before the work is run.
    int runs;
  } cases[] = {
      {1.0, 0, 18, 1}, {1.0, 7, 18, 1}, {1.0, 18, 18, 1}, {1.0, 30, 30, 1}, {0.0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // A new console for each case starts its clock at 0, so endTick can be compared directly.
    HeadlessConsole headless;
    headless.console.printText(Text("x"));
    int runs = 0;
    headless.console.delaySeconds(c.seconds, [&] {
      ++runs;
      EXPECT_EQ(headless.display.shown()->charAt(1, 1), 'x');
      headless.clock.advance(c.workTicks);
    });
    EXPECT_EQ(runs, c.runs) << c.seconds << " s, work of " << c.workTicks;
    EXPECT_EQ(headless.clock.ticks(), c.endTick) << c.seconds << " s, work of " << c.workTicks;
    EXPECT_LE(headless.clock.waits(), 1) << "one wait at most";
  }
}

}  // namespace
}  // namespace zempral
