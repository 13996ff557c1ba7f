// SPDX-License-Identifier: MIT
#include "terminal/tick_clock.hpp"

#include <thread>

namespace zempral {

namespace {
// The rate in lowest terms, 596591 ticks every 32768 seconds, and the
// products split so that no step leaves 64 bits, on every word size.
constexpr std::uint64_t ratePeriods = ticks::perPeriod / 2;
constexpr std::uint64_t rateSeconds = ticks::periodSeconds / 2;
constexpr std::uint64_t nanosPerSecond = 1'000'000'000;
}  // namespace

namespace ticks {

std::uint64_t ticksAfter(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const auto nanos = static_cast<std::uint64_t>(elapsed.count());
  // floor((s + n / 10^9) x rate) with whole seconds s and nanoseconds n;
  // the floor of the fraction may be taken first, as the rest is whole.
  const std::uint64_t seconds = nanos / nanosPerSecond;
  const std::uint64_t rest = nanos % nanosPerSecond;
  return (seconds * ratePeriods + rest * ratePeriods / nanosPerSecond) / rateSeconds;
}

std::chrono::nanoseconds startOfTick(std::uint64_t tick) {
  // ceil(tick x 32768 x 10^9 / 596591), the whole periods apart from the rest.
  const std::uint64_t scaled = tick * rateSeconds;
  const std::uint64_t whole = scaled / ratePeriods;
  const std::uint64_t rest = scaled % ratePeriods;
  const std::uint64_t nanos =
      whole * nanosPerSecond + (rest * nanosPerSecond + ratePeriods - 1) / ratePeriods;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

}  // namespace ticks

std::uint32_t TickClock::tickCountAt(TimePoint now) const {
  return static_cast<std::uint32_t>(ticks::ticksAfter(now - origin_));
}

TickClock::TimePoint TickClock::deadlineAfter(TimePoint now, std::uint32_t changes) const {
  const std::uint64_t current = ticks::ticksAfter(now - origin_);
  return origin_ + ticks::startOfTick(current + changes);
}

std::uint32_t TickClock::tickCount() {
  return tickCountAt(std::chrono::steady_clock::now());
}

void TickClock::waitForTicks(std::uint32_t changes) {
  const auto deadline = deadlineAfter(std::chrono::steady_clock::now(), changes);
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
}

}  // namespace zempral
