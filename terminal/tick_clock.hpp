// SPDX-License-Identifier: MIT
// The PC timer tick on the host's monotonic clock: 1193182 / 65536 ticks a
// second (one every 54.9254 ms), counted from a fixed origin. The tick count
// is floor(elapsed time x rate), so it changes exactly at tick boundaries;
// a wait for the next tick sleeps until the boundary instead of spinning.
#pragma once

#include <chrono>
#include <cstdint>

#include "console/host.hpp"

namespace zempral {

namespace ticks {
// 1193182 ticks every 65536 seconds.
inline constexpr std::uint64_t perPeriod = 1193182;
inline constexpr std::uint64_t periodSeconds = 65536;

// Whole ticks passed `elapsed` after the origin (0 before it).
[[nodiscard]] std::uint64_t ticksAfter(std::chrono::nanoseconds elapsed);
// The first instant, after the origin, at which `tick` ticks have passed.
[[nodiscard]] std::chrono::nanoseconds startOfTick(std::uint64_t tick);
}  // namespace ticks

class TickClock : public Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  TickClock() : origin_(std::chrono::steady_clock::now()) {}
  explicit TickClock(TimePoint origin) : origin_(origin) {}

  // The tick count at `now`, modulo 2^32.
  [[nodiscard]] std::uint32_t tickCountAt(TimePoint now) const;
  // The instant at which the tick count has changed `changes` times after
  // `now`: the start of the last of those ticks (`now`'s own tick start when
  // `changes` is 0).
  [[nodiscard]] TimePoint deadlineAfter(TimePoint now, std::uint32_t changes) const;

  std::uint32_t tickCount() override;
  void waitForTicks(std::uint32_t changes) override;

 private:
  TimePoint origin_;
};

}  // namespace zempral
