// SPDX-License-Identifier: MIT
// Raw mode and the window size: the terminal settings the session runs
// under, the size the terminal reports and the request to change it.
#pragma once

#include <termios.h>

#include <array>
#include <optional>
#include <string>

#include "terminal/render.hpp"

namespace zempral {

// The terminal as a session found it: its settings and window size, and
// the bytes of the session's end after a signal, which give it back.
struct FoundTerminal {
  termios settings{};
  render::Size size{};
  std::string endBytes;
};

// `original` in raw mode: no echo, no line editing, no output processing,
// Ctrl+C and Ctrl+Z still signals, reads of one byte. Where the settings as
// found turn CR into LF, raw mode swaps the two on input (CR becomes LF, LF
// becomes CR): keys typed ahead then wait in the queue as the settings as
// found would have put them there (an Enter ends a line read of the program
// that reads next), and keyByteOf swaps them back for the session.
[[nodiscard]] termios rawModeOf(const termios& original);

// The byte of the key that arrived as `byte` under rawModeOf(`original`).
[[nodiscard]] char keyByteOf(char byte, const termios& original) noexcept;

// Puts the terminal on `input` into raw mode at once, so that keys typed
// before or during a hand-over stay in the queue. Throws ConsoleGone when
// the terminal has gone.
void enterRawMode(int input, const termios& original);

// The size of the terminal on `fd`; 80 x 25 when it cannot be told, so that
// an unknown size is drawn on rather than refused.
[[nodiscard]] render::Size querySize(int fd);

// The size to ask a terminal of `found` to grow to: room for every row and
// column of the screen, and no smaller than it is.
[[nodiscard]] render::Size sizeToAskFor(render::Size found) noexcept;

// xterm's window-size request: CSI 8 ; rows ; columns t.
[[nodiscard]] std::string windowSizeRequest(render::Size size);

// A name that opens the terminal on a descriptor once more, as a descriptor
// of its own: the process's own link to it where the system keeps one,
// which costs no search, else the device's name; "" when it has none.
using TerminalName = std::array<char, 256>;
[[nodiscard]] TerminalName terminalNameOf(int fd) noexcept;

// The terminal named `name` opened for writes that never block; -1 when the
// name is empty or the open fails. Safe in a signal handler.
[[nodiscard]] int openWithoutWaiting(const TerminalName& name) noexcept;

// Clears O_NONBLOCK on `fd`, if set. Safe between fork and exec.
void clearNonBlocking(int fd) noexcept;

// Throws ConsoleGone naming `what`.
[[noreturn]] void terminalGone(const char* what);

}  // namespace zempral
