// SPDX-License-Identifier: MIT
#include "tests/support/headless.hpp"

namespace zempral {

// Keeps a copy, so later changes to the caller's screen don't alter what a test sees in shown().
void HeadlessDisplay::present(const TextScreen& screen) {
  shown_ = screen;
  ++presents_;
}

void HeadlessDisplay::release(const TextScreen& screen) {
  shown_ = screen;
  ++releases_;
}

// Leaves shown() empty until the next present, release or restore.
void HeadlessDisplay::reclaim(const TextScreen& /*screen*/) {
  shown_.reset();
  ++reclaims_;
}

void HeadlessDisplay::restore(const TextScreen& screen) {
  shown_ = screen;
  restored_ = true;
}

ScriptedKeyboard::ScriptedKeyboard(std::vector<KeyCode> keys) : queue_(keys.begin(), keys.end()) {}

std::optional<KeyCode> ScriptedKeyboard::takeKey() {
  if (queue_.empty()) return std::nullopt;
  const KeyCode key = queue_.front();
  queue_.pop_front();
  return key;
}

// The wait is counted even when a key is already queued. `onWait_` runs at most once per call, so
// it must type a key then or the second check throws.
void ScriptedKeyboard::waitForKey() {
  ++waits_;
  if (queue_.empty() && onWait_) onWait_();
  if (queue_.empty()) throw KeysExhausted();
}

// The count moves before `onTick_` runs, so the action sees the new tick. A wait for 0 changes
// counts as a wait but runs no action.
void FakeClock::waitForTicks(std::uint32_t changes) {
  ++waits_;
  for (std::uint32_t i = 0; i < changes; ++i) {
    ++ticks_;
    if (onTick_) onTick_();
  }
}

std::string rowText(const TextScreen& screen, int row) {
  std::string text;
  for (int column = 1; column <= TextScreen::columns; ++column) {
    text.push_back(static_cast<char>(screen.cell(row, column).character));
  }
  return text;
}

}  // namespace zempral
