// SPDX-License-Identifier: MIT
#include "zempral/console.hpp"

#include <string>

#include "console/host.hpp"
#include "console/whole_number.hpp"

namespace zempral {

namespace {
// Timer ticks per second as the delay counts them.
constexpr double ticksPerSecond = 18.20648193359375;
}  // namespace

Console::Console(Display& display, Keyboard& keyboard, Clock& clock, TextScreen screen)
    : display_(display), keyboard_(keyboard), clock_(clock), screen_(screen) {}

Text Console::pollKey(const CallSite& site) {
  const auto key = keyboard_.takeKey();
  if (!key) return Text();
  if (key->isExtended()) return Text(std::string{'\0', static_cast<char>(key->scan)}, site);
  return Text(std::string(1, static_cast<char>(key->character)), site);
}

Text Console::readKeys(std::int16_t n, const CallSite& site) {
  if (n < 0) raiseError(errors::illegalCall, site);
  if (n > 0) display_.present(screen_);  // a key read is a moment a person sees the screen
  std::string bytes;
  while (bytes.size() < static_cast<std::size_t>(n)) {
    auto key = keyboard_.takeKey();
    if (!key) {
      keyboard_.waitForKey();
      continue;
    }
    bytes.push_back(static_cast<char>(key->character));
  }
  return Text(bytes, site);
}

void Console::waitForKey() {
  display_.present(screen_);
  keyboard_.waitForKey();
}

std::uint32_t delayTicks(double seconds, const CallSite& site) {
  if (!(seconds >= 0.0 && seconds <= 86400.0)) raiseError(errors::illegalCall, site);
  return static_cast<std::uint32_t>(wholeOf(seconds * ticksPerSecond));
}

void Console::delaySeconds(double seconds, const CallSite& site) {
  const std::uint32_t ticks = delayTicks(seconds, site);
  if (ticks == 0) return;
  display_.present(screen_);
  clock_.waitForTicks(ticks);
}

void Console::delaySeconds(double seconds, const std::function<void()>& meanwhile,
                           const CallSite& site) {
  const std::uint32_t ticks = delayTicks(seconds, site);
  if (ticks == 0) return;
  display_.present(screen_);
  // Waiting for the ticks still to come from the tick that the work ends in
  // ends the delay at the same tick as a wait from its start.
  const std::uint32_t began = clock_.tickCount();
  meanwhile();
  const std::uint32_t passed = clock_.tickCount() - began;
  if (passed < ticks) clock_.waitForTicks(ticks - passed);
}

void Console::releaseConsole() {
  display_.release(screen_);
}

void Console::reclaimConsole() {
  display_.reclaim(screen_);
}

void Console::restoreConsole() {
  screen_.restoreMode();
  display_.restore(screen_);
}

void Console::flush() {
  display_.present(screen_);
}

}  // namespace zempral
