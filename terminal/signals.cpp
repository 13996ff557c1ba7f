/*
 * Lets the terminal be given back on the ways out that can be caught. The install function fills
 * one process-wide record with descriptors, settings and prepared bytes, and the handlers work
 * from that record. Fatal signals, exit and std::terminate meet in restoreOnce, where the armed
 * flag lets the first caller do the work. Stop, continue and resize leave the session armed and
 * reach its wait loop as single bytes in the wake-up pipe. A call to remove relies on an earlier
 * install, whose saved actions it puts back.
 */
#include "terminal/signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "terminal/raw_mode.hpp"

namespace zempral::terminal_signals {

namespace {

constexpr std::array<int, 4> fatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Position i here belongs to previousActions[i], and Held blocks the same set. A signal added to
// this list gets onFatalSignal unless handlerFor has a case for it.
constexpr std::array<int, 7> handledSignals = {SIGINT,  SIGTERM,  SIGHUP, SIGQUIT,
                                               SIGTSTP, SIGWINCH, SIGCONT};

// The handlers' one view of the session; the byte arrays are copies, so that
// a handler never follows a pointer into memory the session may change.
struct Emergency {
  volatile std::sig_atomic_t armed = 0;     // the terminal must be restored
  volatile std::sig_atomic_t released = 0;  // a child program owns the terminal
  int input = -1;
  int output = -1;
  int wakeWrite = -1;
  termios original{};
  std::array<char, 128> restoreBytes{};
  std::size_t restoreSize = 0;
  std::array<char, 64> stopBytes{};
  std::size_t stopSize = 0;
};

Emergency emergency;  // NOLINT: shared with the signal handlers
std::array<struct sigaction, handledSignals.size()> previousActions{};
std::terminate_handler previousTerminate = nullptr;
bool exitHookInstalled = false;

// Bytes beyond the array's capacity are dropped: 70 bytes copied into the 64 of stopBytes store
// 64, and 64 is returned.
template <std::size_t N>
std::size_t copyInto(std::array<char, N>& to, std::string_view from) {
  const std::size_t size = std::min(from.size(), to.size());
  std::copy_n(from.begin(), size, to.begin());
  return size;
}

void emergencyRestore() noexcept {
  // TCSANOW changes the settings without waiting for pending output to drain.
  restoreOnce(TCSANOW);
}

void wake(char event) noexcept {
  // A negative descriptor means there is no pipe, as before install and after remove, so the event
  // is dropped.
  if (emergency.wakeWrite >= 0) writeFully(emergency.wakeWrite, &event, 1);
}

void setDefaultAction(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void unblock(int signal) noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Ends the process by the signal itself, so that its parent sees a death by SIGTERM, for example,
// and not an ordinary exit code.
void onFatalSignal(int signal) {
  emergencyRestore();
  setDefaultAction(signal);
  // A signal is blocked while its own handler runs; without this the raise would stay pending
  // until the handler returned.
  unblock(signal);
  ::raise(signal);
}

void onStopSignal(int signal);

struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Blocking the whole set keeps another handled signal from interrupting this thread halfway
  // through a handler's bytes.
  for (int other : handledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  return action;
}

// Ctrl+Z: give the terminal back and stop; when continued, tell the wait
// loop to take it again. While a child program runs it owns the terminal,
// so only the stop happens.
void onStopSignal(int signal) {
  // The interrupted code may be about to read errno, which the calls below can change.
  const int savedErrno = errno;
  // Decided once, before the stop, so that the wake-up afterwards matches what was given back.
  const bool owned = emergency.released == 0 && emergency.armed != 0;
  if (owned) {
    writeFully(emergency.output, emergency.stopBytes.data(), emergency.stopSize);
    ::tcsetattr(emergency.input, TCSANOW, &emergency.original);
  }
  setDefaultAction(signal);
  unblock(signal);
  ::raise(signal);  // stops here until continued
  // The default action was needed for the stop itself; left in place, the next Ctrl+Z would stop
  // without giving the terminal back.
  const struct sigaction again = handlerAction(onStopSignal);
  ::sigaction(signal, &again, nullptr);
  // Also when the stop was refused (an orphaned process group).
  if (owned) wake('c');
  errno = savedErrno;
}

// SIGCONT is blocked while onStopSignal runs and arrives after it, so one Ctrl+Z can put two 'c'
// bytes in the pipe.
void onContinueSignal(int /*signal*/) {
  const int savedErrno = errno;
  wake('c');
  errno = savedErrno;
}

void onResizeSignal(int /*signal*/) {
  const int savedErrno = errno;
  wake('w');
  errno = savedErrno;
}

// The restore comes first because a previous handler normally does not return; abort covers one
// that does, or none at all.
void onTerminate() {
  emergencyRestore();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

void (*handlerFor(int signal))(int) {
  if (signal == SIGTSTP) return onStopSignal;
  if (signal == SIGCONT) return onContinueSignal;
  if (signal == SIGWINCH) return onResizeSignal;
  return onFatalSignal;
}

}  // namespace

void writeFully(int fd, const char* bytes, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // A result of zero ends the loop too, as retrying it could spin forever.
    if (written <= 0) return;
    // A write may take only part: if 40 of 100 bytes went out, the next round starts at byte 40
    // with 60 left.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void install(const Arming& arming) {
  emergency.input = arming.input;
  emergency.output = arming.output;
  emergency.wakeWrite = arming.wakeWrite;
  emergency.original = arming.original;
  emergency.restoreSize = copyInto(emergency.restoreBytes, arming.restoreBytes);
  emergency.stopSize = copyInto(emergency.stopBytes, arming.stopBytes);
  emergency.released = 0;
  // Set after the fields above, because a nonzero value lets restoreOnce use them.
  emergency.armed = 1;
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    const int signal = handledSignals[i];
    struct sigaction action = handlerAction(handlerFor(signal));
    if (std::find(fatalSignals.begin(), fatalSignals.end(), signal) != fatalSignals.end()) {
      // SA_RESETHAND puts the default action back as the handler is entered, so a repeat of the
      // signal does not enter it again. On Linux the flag's value does not fit a signed int, hence
      // the cast.
      action.sa_flags = SA_RESTART | static_cast<int>(SA_RESETHAND);
    }
    ::sigaction(signal, &action, &previousActions[i]);
  }
  previousTerminate = std::set_terminate(onTerminate);
  // An atexit registration cannot be withdrawn, so later sessions share the first one; with armed
  // at 0 it does nothing.
  if (!exitHookInstalled) {
    std::atexit(emergencyRestore);
    exitHookInstalled = true;
  }
}

void remove() noexcept {
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    ::sigaction(handledSignals[i], &previousActions[i], nullptr);
  }
  std::set_terminate(previousTerminate);
  emergency.wakeWrite = -1;
}

void setRestoreBytes(std::string_view bytes) noexcept {
  const Held held;  // no handler sees half the bytes
  emergency.restoreSize = copyInto(emergency.restoreBytes, bytes);
}

void setReleased(bool released) noexcept {
  emergency.released = released ? 1 : 0;
}

bool restoreOnce(int when) noexcept {
  if (emergency.armed == 0) return false;
  // Cleared before the write, so that a signal arriving during it does not start the restore
  // again.
  emergency.armed = 0;
  writeFully(emergency.output, emergency.restoreBytes.data(), emergency.restoreSize);
  ::tcsetattr(emergency.input, when, &emergency.original);
  return true;
}

Held::Held() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : handledSignals) sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, &old_);
}

// Puts back the mask found at construction instead of unblocking the set, so an inner Held leaves
// the signals blocked for an outer one.
Held::~Held() {
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace zempral::terminal_signals

namespace zempral {

void prepareProcessForExec() noexcept {
  // An exec resets caught signals by itself but keeps ignored ones ignored and the mask as it was,
  // so both are cleared here. Failures of sigaction are passed over, which covers numbers the
  // system refuses.
  for (int signal = 1; signal < 65; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) terminal_signals::setDefaultAction(signal);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int fd = 0; fd <= 2; ++fd) clearNonBlocking(fd);
}

}  // namespace zempral
