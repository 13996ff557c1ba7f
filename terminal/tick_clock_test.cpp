// SPDX-License-Identifier: MIT
#include "terminal/tick_clock.hpp"

#include <gtest/gtest.h>

namespace zempral {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(TickClock, TicksFollowThePcRate) {
  const struct {
    nanoseconds elapsed;
    std::uint64_t ticks;
  } cases[] = {
      {nanoseconds(-5), 0},
      {nanoseconds(0), 0},
      {nanoseconds(54'925'401), 0},  // just before the first boundary
      {nanoseconds(54'925'402), 1},  // 65536 s / 1193182, rounded up
      {seconds(1), 18},
      {seconds(10), 182},
      {seconds(3600), 65543},
      {seconds(86400), 1573042},
      {seconds(65536) - nanoseconds(1), 1193181},
      {seconds(65536), 1193182},  // one whole period: exact
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ticks::ticksAfter(c.elapsed), c.ticks) << c.elapsed.count();
  }
}

TEST(TickClock, BoundariesAreWhereTheCountChanges) {
  for (const std::uint64_t tick : {1ull, 2ull, 17ull, 18ull, 1000ull, 1193181ull, 1193183ull,
                                   4294967296ull, 123456789012ull}) {
    const nanoseconds start = ticks::startOfTick(tick);
    EXPECT_EQ(ticks::ticksAfter(start), tick);
    EXPECT_EQ(ticks::ticksAfter(start - nanoseconds(1)), tick - 1);
  }
}

TEST(TickClock, CountWraps) {
  const TickClock::TimePoint origin{seconds(1000)};
  const TickClock clock(origin);
  EXPECT_EQ(clock.tickCountAt(origin), 0u);
  EXPECT_EQ(clock.tickCountAt(origin + seconds(1)), 18u);
  EXPECT_EQ(clock.tickCountAt(origin + ticks::startOfTick(4294967296ull)), 0u);
}

TEST(TickClock, AWaitEndsAtTheBoundaryOfItsLastTick) {
  // From anywhere inside a tick, n changes end where tick + n begins, as n
  // waits for one change each would.
  const TickClock::TimePoint origin{seconds(1000)};
  const TickClock clock(origin);
  const struct {
    TickClock::TimePoint now;
    std::uint32_t changes;
    std::uint64_t endTick;
  } cases[] = {
      {origin, 1, 1},
      {origin + ticks::startOfTick(5) + nanoseconds(10), 1, 6},
      {origin + ticks::startOfTick(6) - nanoseconds(1), 18, 23},       // last instant of tick 5
      {origin + ticks::startOfTick(5), 27, 32},                        // first instant of tick 5
      {origin + ticks::startOfTick(4294967295ull), 5, 4294967300ull},  // across the wrap
      {origin + ticks::startOfTick(5) + nanoseconds(10), 0, 5},        // no wait at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clock.deadlineAfter(c.now, c.changes), origin + ticks::startOfTick(c.endTick))
        << c.changes << " from tick " << ticks::ticksAfter(c.now - origin);
  }
}

}  // namespace
}  // namespace zempral
