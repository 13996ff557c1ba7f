// The terminal session's signal handling. While a session is armed, the
// signals INT, TERM, HUP and QUIT (and an exception escaping main, and
// exit()) restore the terminal with bytes prepared in advance and then end
// the process as they would have; Ctrl+Z gives the terminal back and stops;
// SIGCONT and SIGWINCH wake the session's wait loop. No handler draws.
//
// One set of handlers per process: they belong to the one open session.
#pragma once

#include <termios.h>

#include <csignal>
#include <string_view>

namespace zempral::terminal_signals {

// What the handlers need, prepared before they are installed.
struct Arming {
  int input = -1;
  int output = -1;
  int wakeWrite = -1;  // the wait loop's wake-up pipe: 'c' continued, 'w' resized
  termios original{};
  std::string_view restoreBytes;  // the whole way out of the session
  std::string_view stopBytes;     // what Ctrl+Z sends before it stops
};

// Installs the handlers for a session, armed with `arming`.
void install(const Arming& arming);
// Puts the handlers that were there before back and forgets the wake-up pipe.
void remove() noexcept;
// Replaces the restore bytes, when the way out has changed.
void setRestoreBytes(std::string_view bytes) noexcept;
// Whether a child program owns the terminal (Ctrl+Z then only stops).
void setReleased(bool released) noexcept;
// Writes the restore bytes and gives the settings back with `when`
// (TCSANOW or TCSADRAIN), once; false when not armed.
bool restoreOnce(int when) noexcept;

// Blocks the handled signals while a frame is written, so that no escape
// sequence is cut in half by the restore bytes of a handler.
class Held {
 public:
  Held() noexcept;
  ~Held();
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  sigset_t old_{};
};

// Writes all of `bytes` to `fd` with nothing but write(); gives up on an
// error other than EINTR. Async-signal-safe.
void writeFully(int fd, const char* bytes, std::size_t size) noexcept;

}  // namespace zempral::terminal_signals

namespace zempral {

// Gives a program about to be started by exec a clean process: every signal
// back to its default action, no signal blocked, standard input, output and
// error blocking. Safe between fork and exec.
void prepareProcessForExec() noexcept;

}  // namespace zempral
