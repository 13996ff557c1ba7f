// SPDX-License-Identifier: MIT
// The headless host: a display, keyboard and clock without a terminal, for
// tests and benchmarks. Keys are scripted, time is counted in ticks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/host.hpp"
#include "zempral/console.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// Remembers what it was last asked to show.
class HeadlessDisplay : public Display {
 public:
  void present(const TextScreen& screen) override;
  void release(const TextScreen& screen) override;
  void reclaim(const TextScreen& screen) override;
  void restore(const TextScreen& screen) override;

  [[nodiscard]] const std::optional<TextScreen>& shown() const noexcept { return shown_; }
  [[nodiscard]] int presents() const noexcept { return presents_; }
  [[nodiscard]] int releases() const noexcept { return releases_; }
  [[nodiscard]] int reclaims() const noexcept { return reclaims_; }
  [[nodiscard]] bool restored() const noexcept { return restored_; }

 private:
  std::optional<TextScreen> shown_;
  int presents_ = 0;
  int releases_ = 0;
  int reclaims_ = 0;
  bool restored_ = false;
};

// Thrown when a wait for a key finds the script at its end: a headless run
// would otherwise wait for ever.
class KeysExhausted : public std::runtime_error {
 public:
  KeysExhausted() : std::runtime_error("the key script has run out") {}
};

// A keyboard queue fed by the test. When the queue is empty and the program
// waits for a key, `onWait` runs (it may type further keys); if the queue is
// still empty, KeysExhausted ends the run.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  explicit ScriptedKeyboard(std::vector<KeyCode> keys);

  void type(KeyCode key) { queue_.push_back(key); }
  void typeNormal(std::uint8_t character) { type(KeyCode::normal(character)); }
  void typeExtended(std::uint8_t scan) { type(KeyCode::extended(scan)); }
  void onWait(std::function<void()> action) { onWait_ = std::move(action); }

  std::optional<KeyCode> takeKey() override;
  void waitForKey() override;

  [[nodiscard]] std::size_t waiting() const noexcept { return queue_.size(); }
  [[nodiscard]] int waits() const noexcept { return waits_; }

 private:
  std::deque<KeyCode> queue_;
  std::function<void()> onWait_;
  int waits_ = 0;
};

// A clock that moves only when the program waits for it: a wait for n tick
// changes advances it by exactly n ticks, one at a time.
class FakeClock : public Clock {
 public:
  std::uint32_t tickCount() override { return ticks_; }
  void waitForTicks(std::uint32_t changes) override;

  void advance(std::uint32_t ticks) { ticks_ += ticks; }
  [[nodiscard]] std::uint32_t ticks() const noexcept { return ticks_; }
  // The waits the program has made.
  [[nodiscard]] int waits() const noexcept { return waits_; }
  // Runs at every tick the program waits for, after the tick.
  void onTick(std::function<void()> action) { onTick_ = std::move(action); }

 private:
  std::uint32_t ticks_ = 0;
  int waits_ = 0;
  std::function<void()> onTick_;
};

// A console on the headless host: scripted keys, a clock that moves one tick
// per wait.
struct HeadlessConsole {
  explicit HeadlessConsole(TextScreen screen = {}) : console(display, keyboard, clock, screen) {}

  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  Console console;
};

// The characters of `row` of `screen`, columns 1 to 80.
[[nodiscard]] std::string rowText(const TextScreen& screen, int row);

}  // namespace zempral
