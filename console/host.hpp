// SPDX-License-Identifier: MIT
// What the console needs from its host: a display that shows the text
// screen, a keyboard queue and the timer tick. The terminal session provides
// all three for a real terminal; the headless host provides them for tests
// and benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "console/key_code.hpp"

namespace zempral {

class TextScreen;

class Display {
 public:
  virtual ~Display() = default;
  // Makes the display show `screen` now. Called whenever the program is
  // about to wait, so a person always sees the model as it is.
  virtual void present(const TextScreen& screen) = 0;
  // Before a child program: terminal settings as found, the cursor shown at
  // the console's cursor position. Cells are neither saved nor changed.
  virtual void release(const TextScreen& screen) = 0;
  // After the child program: raw mode again, cursor hidden; what the child
  // left on the display is no longer known.
  virtual void reclaim(const TextScreen& screen) = 0;
  // Program end: the display and terminal back as they were found.
  virtual void restore(const TextScreen& screen) = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key of the queue, or nothing; never waits.
  virtual std::optional<KeyCode> takeKey() = 0;
  // Blocks, without using the processor, until a key is waiting.
  virtual void waitForKey() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The timer tick count, about 18.2065 ticks a second.
  virtual std::uint32_t tickCount() = 0;
  // Sleeps until the tick count has changed `changes` times from its value
  // at the call: one wait to the boundary of the last of those ticks, woken
  // early only by signals and resizes (none when `changes` is 0).
  virtual void waitForTicks(std::uint32_t changes) = 0;
};

// Thrown by a host whose terminal has gone away (hang-up, end of input): the
// program cannot go on and ends cleanly.
class ConsoleGone : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zempral
