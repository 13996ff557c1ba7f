#include "terminal/tick_clock.hpp"

#include <thread>

namespace zempral {

namespace {
__extension__ using Wide = unsigned __int128;  // the products below exceed 64 bits
constexpr Wide nanosPerPeriod = Wide{ticks::periodSeconds} * 1'000'000'000u;
}  // namespace

namespace ticks {

std::uint64_t ticksAfter(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const Wide nanos = static_cast<std::uint64_t>(elapsed.count());
  return static_cast<std::uint64_t>(nanos * perPeriod / nanosPerPeriod);
}

std::chrono::nanoseconds startOfTick(std::uint64_t tick) {
  const Wide product = Wide{tick} * nanosPerPeriod;
  const Wide nanos = (product + perPeriod - 1) / perPeriod;  // round up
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
