// SPDX-License-Identifier: MIT
// The console of one process: the text screen with its output operations,
// the keyboard reads and the timed delay. Every screen of the system is drawn
// through it, and it shows the screen on its display before every wait.
// A module draws through the console of its context (context.console());
// the module's start makes it on the terminal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "zempral/run_time_error.hpp"
#include "zempral/text.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// The display, keyboard and timer that a console runs on, known only to the
// module's start and the system's own tests.
class Display;
class Keyboard;
class Clock;

class Console {
 public:
  // openConsole: takes over the display with `screen` as what it shows
  // (a fresh screen, or the one a previous module handed over).
  Console(Display& display, Keyboard& keyboard, Clock& clock, TextScreen screen = {});

  // Text screen and output.
  void setTextMode() { screen_.setTextMode(); }
  void clearScreen() { screen_.clearScreen(); }
  void setColour(std::optional<int> foreground, std::optional<int> background,
                 const CallSite& site = CallSite::current()) {
    screen_.setColour(foreground, background, site);
  }
  void moveCursor(std::optional<int> row, std::optional<int> column,
                  const CallSite& site = CallSite::current()) {
    screen_.moveCursor(row, column, site);
  }
  void printText(const Text& text) { screen_.printText(text); }
  // Prints bytes that are no text value, for output that must not fail.
  void printText(std::string_view bytes) { screen_.printText(bytes); }
  void endLine() { screen_.endLine(); }
  // Where a reader should look until the next output (TextScreen's
  // markReaderPlace); the terminal's hidden cursor is put there.
  void markReaderPlace(int row, int column, const CallSite& site = CallSite::current()) {
    screen_.markReaderPlace(row, column, site);
  }
  [[nodiscard]] std::uint8_t charAt(int row, int column,
                                    const CallSite& site = CallSite::current()) const {
    return screen_.charAt(row, column, site);
  }

  // Keyboard. pollKey never waits: an empty text, or one key code (one byte,
  // or 0 and the scan code). readKeys waits for n keys and gives one byte
  // each (0 for an extended key, whose scan code is dropped); 5 when n < 0.
  [[nodiscard]] Text pollKey(const CallSite& site = CallSite::current());
  [[nodiscard]] Text readKeys(std::int16_t n, const CallSite& site = CallSite::current());
  // Shows the screen, then blocks until a key is waiting; the menu box calls
  // it between polls so that its wait costs no processor time.
  void waitForKey();

  // Timing: waits `seconds` (0 to 86400, else 5) as a whole number of timer
  // ticks, without reading or discarding keys.
  void delaySeconds(double seconds, const CallSite& site = CallSite::current());
  // The same delay, with `meanwhile` done once the delay has begun and the
  // screen is shown: the delay still ends at the tick it would have ended
  // at without it (later only if `meanwhile` takes longer than the whole
  // delay). A delay of no ticks has no time for it and does not run it.
  void delaySeconds(double seconds, const std::function<void()>& meanwhile,
                    const CallSite& site = CallSite::current());

  // The display around a child program and at program end.
  void releaseConsole();
  void reclaimConsole();
  void restoreConsole();

  // Makes the display show the screen now.
  void flush();

  [[nodiscard]] const TextScreen& screen() const noexcept { return screen_; }

 private:
  Display& display_;
  Keyboard& keyboard_;
  Clock& clock_;
  TextScreen screen_;
};

// Timer ticks for a delay of `seconds`: seconds x 18.20648193359375 to the
// nearest whole number, halves to even. Error 5 outside 0 to 86400.
[[nodiscard]] std::uint32_t delayTicks(double seconds, const CallSite& site = CallSite::current());

}  // namespace zempral
