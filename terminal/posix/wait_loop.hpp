// SPDX-License-Identifier: MIT
// The session's one way of waiting: poll() on a self-pipe that the signal
// handlers write to, the keeper's channel (whose write end reports an error
// once the keeper has gone) and, when a key is asked for, the terminal's
// input. Nothing spins.
#pragma once

#include <array>
#include <chrono>
#include <optional>

namespace zempral {

// Opens a pipe whose ends are non-blocking and closed on exec, in one call
// where the system has pipe2. False, with errno set, when it cannot.
bool openQuietPipe(std::array<int, 2>& ends) noexcept;

class WaitLoop {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // What ended one wait.
  struct Ready {
    bool woken = false;       // the wake-up pipe has events
    bool input = false;       // the terminal has a byte to read
    bool hangUp = false;      // the terminal has gone
    bool keeperGone = false;  // no one reads the keeper's channel any more
  };
  // The events that the signal handlers left in the pipe.
  struct Wakeups {
    bool resumed = false;
    bool resized = false;
  };

  // Opens the wake-up pipe, non-blocking and closed on exec. Throws
  // std::system_error when it cannot.
  WaitLoop();
  ~WaitLoop();
  WaitLoop(const WaitLoop&) = delete;
  WaitLoop& operator=(const WaitLoop&) = delete;

  // The end the signal handlers write to; -1 once closed.
  [[nodiscard]] int wakeWrite() const noexcept { return wakeWrite_; }
  // Both ends of the pipe, read end first.
  [[nodiscard]] std::array<int, 2> ends() const noexcept { return {wakeRead_, wakeWrite_}; }
  // Waits until a wake-up comes, `input` is readable when `watchInput`, the
  // keeper's channel `keeper` (-1: none) has lost its reader, or `until` (at
  // once when it has passed; for ever when nullopt). A wait cut short by a
  // signal returns nothing ready.
  Ready wait(std::optional<TimePoint> until, int input, bool watchInput, int keeper = -1) const;
  // Blocks until `output` can take more bytes; false when it has gone.
  static bool waitForOutput(int output);
  // Empties the pipe.
  [[nodiscard]] Wakeups drain() const;
  // Closes both ends; safe to call twice.
  void close() noexcept;
  [[nodiscard]] bool open() const noexcept { return wakeRead_ >= 0; }

 private:
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace zempral
