// SPDX-License-Identifier: MIT
// The terminal session's signal handling. While a session is armed, the
// signals INT, TERM, HUP and QUIT (and an exception escaping main, and
// exit()) restore the terminal with bytes prepared in advance and then end
// the process as they would have; Ctrl+Z gives the terminal back and stops;
// SIGCONT and SIGWINCH wake the session's wait loop. No handler draws, and
// no handler waits for a terminal that does not read: what cannot be
// written at once is left to the keeper, which the handlers tell when the
// terminal is back as found.
//
// One set of handlers per process: they belong to the one open session.
#pragma once

#include <termios.h>

#include <csignal>
#include <initializer_list>
#include <span>
#include <string_view>

namespace zempral::terminal_signals {

// What the handlers need, prepared before they are installed.
struct Arming {
  int input = -1;
  int output = -1;
  int wakeWrite = -1;  // the wait loop's wake-up pipe: 'c' continued, 'w' resized
  int keeper = -1;     // the keeper's channel: told "taken" and "given back"; -1 for none
  termios original{};
  std::string_view restoreBytes;  // the whole way out of the session
  std::string_view stopBytes;     // what Ctrl+Z sends before it stops
};

// Installs the handlers for a session, armed with `arming`, and tells the
// keeper that the session holds the terminal.
void install(const Arming& arming);
// Puts the handlers that were there before back and forgets the wake-up pipe.
// The signals in `takenOver` keep the session's handler, for a caller that
// gives them handlers of its own at once (with them blocked meanwhile).
void remove(std::span<const int> takenOver = {}) noexcept;
// Replaces the restore bytes, when the way out has changed.
void setRestoreBytes(std::string_view bytes) noexcept;
// The keeper's channel from now on (-1: none), for a keeper left behind
// after the handlers were installed.
void setKeeper(int keeper) noexcept;
// Whether a child program owns the terminal (Ctrl+Z then only stops).
void setReleased(bool released) noexcept;
// Whether a restore may wait for the terminal to take its bytes: on the
// program's own way out it may; in a signal handler it never does, and the
// settings then take effect at once.
enum class Waiting : bool { never, allowed };
// Writes the restore bytes and gives the settings back, once; tells the
// keeper when all of it got out. False when not armed.
bool restoreOnce(Waiting waiting) noexcept;

// Marks a frame being written: Ctrl+Z waits until the frame is out, and an
// ending signal that cuts the frame short first cancels the escape sequence
// it may have cut in half.
class Writing {
 public:
  Writing() noexcept;
  ~Writing();
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

 private:
  sigset_t old_{};
};

// Writes all of `bytes` to `fd` with nothing but write(); gives up on an
// error other than EINTR. Async-signal-safe. True when all got out.
bool writeFully(int fd, const char* bytes, std::size_t size) noexcept;

// Writes one line to the keeper's channel `keeper` (-1: none) in one write,
// never waiting. Async-signal-safe.
void tellKeeper(int keeper, std::string_view line) noexcept;

// The signals a session handles. A hand-over to a module built on these
// libraries keeps them blocked across its exec, so that one arriving before
// the next module's handlers are in place waits for them instead of meeting
// the default action.
[[nodiscard]] sigset_t handledSet() noexcept;
// Unblocks the handled signals: the next module's start, once its handlers
// are in place; a signal that came meanwhile is acted on now.
void releaseHeld() noexcept;

}  // namespace zempral::terminal_signals

namespace zempral {

// The signals that are ignored now; every signal where that cannot be
// known. Async-signal-safe.
[[nodiscard]] sigset_t ignoredSignals() noexcept;

// Gives a program about to be started by exec a clean process: every signal
// back to its default action, no signal blocked (or exactly those in `held`,
// when it is given), standard input, output and
// error blocking, and every other descriptor closed on exec except those in
// `kept`, which the program inherits. Only the actions not at their default
// are touched: those that the process's status lists, or exactly those in
// `reset` when it is given (the ignored signals, known beforehand, for an
// exec that replaces this process: the exec itself gives caught signals
// their default action). The one preparation of every exec, the hand-over's
// and a child program's; safe between fork and exec (it allocates nothing).
// undo() puts the signal actions and the mask back after a failed exec.
class CleanProcessForExec {
 public:
  explicit CleanProcessForExec(std::initializer_list<int> kept, const sigset_t* reset = nullptr,
                               const sigset_t* held = nullptr) noexcept;
  CleanProcessForExec(const CleanProcessForExec&) = delete;
  CleanProcessForExec& operator=(const CleanProcessForExec&) = delete;
  void undo() noexcept;

 private:
  struct sigaction previous_[NSIG] {};  // NOLINT: no allocation between fork and exec
  sigset_t changed_{};                  // the signals whose action was reset
  sigset_t mask_{};
};

}  // namespace zempral
