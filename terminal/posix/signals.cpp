// SPDX-License-Identifier: MIT
#include "terminal/posix/signals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

#include "terminal/posix/raw_mode.hpp"
#include "terminal/posix/write_all.hpp"

#if defined(__linux__) && __has_include(<linux/close_range.h>)
#include <linux/close_range.h>
#endif

namespace zempral::terminal_signals {

namespace {

constexpr std::array<int, 4> fatalSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 7> handledSignals = {SIGINT,  SIGTERM,  SIGHUP, SIGQUIT,
                                               SIGTSTP, SIGWINCH, SIGCONT};
constexpr char cancelSequence = '\x18';  // CAN: ends an escape sequence cut short
constexpr std::string_view takenLine = "taken\n";
constexpr std::string_view givenLine = "given\n";

// The handlers' one view of the session; the byte arrays are copies, so that
// a handler never follows a pointer into memory the session may change.
struct Emergency {
  volatile std::sig_atomic_t armed = 0;     // the terminal must be restored
  volatile std::sig_atomic_t released = 0;  // a child program owns the terminal
  volatile std::sig_atomic_t writing = 0;   // a frame is being written
  int input = -1;
  int output = -1;
  TerminalName outputName{};  // opens the terminal once more, "" when unknown
  int wakeWrite = -1;
  volatile std::sig_atomic_t keeper = -1;
  termios original{};
  std::array<char, 512> restoreBytes{};
  std::size_t restoreSize = 0;
  std::array<char, 512> stopBytes{};
  std::size_t stopSize = 0;
};

Emergency emergency;  // NOLINT: shared with the signal handlers
std::array<struct sigaction, handledSignals.size()> previousActions{};
std::terminate_handler previousTerminate = nullptr;
bool exitHookInstalled = false;

template <std::size_t N>
std::size_t copyInto(std::array<char, N>& to, std::string_view from) {
  const std::size_t size = std::min(from.size(), to.size());
  std::copy_n(from.begin(), size, to.begin());
  return size;
}

// Writes what the terminal takes at once. True when all of it got out. The
// terminal is opened once more for this, as a descriptor of its own that
// never blocks (open is safe in a handler); where it has no name, a write
// goes out only when the terminal has room.
bool writeWithoutWaiting(const char* bytes, std::size_t size) noexcept {
  const int quick = openWithoutWaiting(emergency.outputName);
  if (quick < 0) {
    pollfd ready{emergency.output, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return false;
    return writeFully(emergency.output, bytes, size);
  }
  const bool out = writeFully(quick, bytes, size);
  ::close(quick);
  return out;
}

void emergencyRestore() noexcept {
  restoreOnce(Waiting::allowed);
}

void wake(char event) noexcept {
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

void cancelCutSequence() noexcept {
  if (emergency.writing != 0) writeWithoutWaiting(&cancelSequence, 1);
}

void onFatalSignal(int signal) {
  cancelCutSequence();
  restoreOnce(Waiting::never);
  setDefaultAction(signal);
  unblock(signal);
  ::raise(signal);
}

void onStopSignal(int signal);

struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : handledSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = SA_RESTART;
  return action;
}

// Ctrl+Z: give the terminal back and stop; when continued, tell the wait
// loop to take it again. While a child program runs it owns the terminal,
// so only the stop happens.
void onStopSignal(int signal) {
  const int savedErrno = errno;
  const bool owned = emergency.released == 0 && emergency.armed != 0;
  if (owned) {
    const bool out = writeWithoutWaiting(emergency.stopBytes.data(), emergency.stopSize);
    ::tcsetattr(emergency.input, TCSANOW, &emergency.original);
    if (out) tellKeeper(emergency.keeper, givenLine);
  }
  setDefaultAction(signal);
  unblock(signal);
  ::raise(signal);  // stops here until continued
  const struct sigaction again = handlerAction(onStopSignal);
  ::sigaction(signal, &again, nullptr);
  // Also when the stop was refused (an orphaned process group).
  if (owned) {
    tellKeeper(emergency.keeper, takenLine);
    wake('c');
  }
  errno = savedErrno;
}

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

bool writeFully(int fd, const char* bytes, std::size_t size) noexcept {
  return posix::writeAll(fd, std::string_view(bytes, size), posix::neverWait) == 0;
}

void tellKeeper(int keeper, std::string_view line) noexcept {
  if (keeper < 0) return;
  const int savedErrno = errno;
  // A keeper that has gone must not end the module by SIGPIPE, without the
  // terminal given back: the wait loop hears of it and ends the run.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &before);
  // A pipe takes a line this short whole or not at all; the keeper reads
  // all the time, so a full pipe only drops the line.
  while (::write(keeper, line.data(), line.size()) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGPIPE, &before, nullptr);
  errno = savedErrno;
}

sigset_t handledSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : handledSignals) sigaddset(&set, signal);
  return set;
}

void releaseHeld() noexcept {
  const sigset_t held = handledSet();
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

void install(const Arming& arming) {
  emergency.input = arming.input;
  emergency.output = arming.output;
  emergency.outputName = terminalNameOf(arming.output);
  emergency.wakeWrite = arming.wakeWrite;
  emergency.keeper = arming.keeper;
  emergency.original = arming.original;
  emergency.restoreSize = copyInto(emergency.restoreBytes, arming.restoreBytes);
  emergency.stopSize = copyInto(emergency.stopBytes, arming.stopBytes);
  emergency.released = 0;
  emergency.writing = 0;
  emergency.armed = 1;
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    const int signal = handledSignals[i];
    struct sigaction action = handlerAction(handlerFor(signal));
    if (std::find(fatalSignals.begin(), fatalSignals.end(), signal) != fatalSignals.end()) {
      action.sa_flags = SA_RESTART | static_cast<int>(SA_RESETHAND);
    }
    ::sigaction(signal, &action, &previousActions[i]);
  }
  previousTerminate = std::set_terminate(onTerminate);
  if (!exitHookInstalled) {
    std::atexit(emergencyRestore);
    exitHookInstalled = true;
  }
  tellKeeper(emergency.keeper, takenLine);
}

void remove(std::span<const int> takenOver) noexcept {
  for (std::size_t i = 0; i < handledSignals.size(); ++i) {
    if (std::find(takenOver.begin(), takenOver.end(), handledSignals[i]) != takenOver.end()) {
      continue;
    }
    ::sigaction(handledSignals[i], &previousActions[i], nullptr);
  }
  std::set_terminate(previousTerminate);
  emergency.wakeWrite = -1;
}

void setRestoreBytes(std::string_view bytes) noexcept {
  // No handler sees half the bytes.
  const sigset_t handled = handledSet();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &handled, &old);
  emergency.restoreSize = copyInto(emergency.restoreBytes, bytes);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void setKeeper(int keeper) noexcept {
  emergency.keeper = keeper;
}

void setReleased(bool released) noexcept {
  emergency.released = released ? 1 : 0;
}

bool restoreOnce(Waiting waiting) noexcept {
  if (emergency.armed == 0) return false;
  emergency.armed = 0;
  const char* bytes = emergency.restoreBytes.data();
  const std::size_t size = emergency.restoreSize;
  // Output held by Ctrl+S (or by a program) would keep the end bytes back.
  ::tcflow(emergency.output, TCOON);
  const bool out = waiting == Waiting::allowed ? writeFully(emergency.output, bytes, size)
                                               : writeWithoutWaiting(bytes, size);
  ::tcsetattr(emergency.input, waiting == Waiting::allowed ? TCSADRAIN : TCSANOW,
              &emergency.original);
  if (out) tellKeeper(emergency.keeper, givenLine);
  return true;
}

Writing::Writing() noexcept {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::pthread_sigmask(SIG_BLOCK, &stop, &old_);
  emergency.writing = 1;
}

Writing::~Writing() {
  emergency.writing = 0;
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace zempral::terminal_signals

namespace zempral {

namespace {

// The 64-bit mask in hexadecimal after "`key`:" at a line's start in
// `status`; nullopt if there is none.
std::optional<std::uint64_t> statusMask(std::string_view status, std::string_view key) noexcept {
  for (std::size_t at = 0; at < status.size();) {
    const std::size_t end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
    std::uint64_t mask = 0;
    const auto [rest, failure] = std::from_chars(line.data(), line.data() + line.size(), mask, 16);
    if (failure != std::errc{} || rest == line.data()) return std::nullopt;
    return mask;
  }
  return std::nullopt;
}

// The signals that the kernel's status of this process lists as ignored,
// and also those it lists as caught when `withCaught` is set; every signal
// where that status cannot be read. Async-signal-safe: it allocates nothing.
sigset_t signalsFromStatus(bool withCaught) noexcept {
  sigset_t all;
  sigfillset(&all);
#if defined(__linux__)
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  std::array<char, 4096> text{};
  std::size_t size = 0;
  for (ssize_t got = 1; got > 0 && size < text.size(); size += static_cast<std::size_t>(got)) {
    got = ::read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) got = 0;
    if (got <= 0) break;
  }
  ::close(fd);
  const std::string_view status(text.data(), size);
  const auto ignored = statusMask(status, "SigIgn");
  const auto caught = withCaught ? statusMask(status, "SigCgt") : std::optional<std::uint64_t>(0);
  if (!ignored || !caught) return all;
  sigset_t set;
  sigemptyset(&set);
  for (int signal = 1; signal < NSIG && signal <= 64; ++signal) {
    if ((((*ignored | *caught) >> (signal - 1)) & 1U) != 0) sigaddset(&set, signal);
  }
  return set;
#else
  (void)withCaught;
  return all;
#endif
}

// Every descriptor above the standard three is closed on exec.
void closeOnExecAboveStandard() noexcept {
#if defined(CLOSE_RANGE_CLOEXEC)
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? std::min<rlim_t>(limit.rlim_cur, 1U << 16)
                          : 1U << 10;
  for (int fd = STDERR_FILENO + 1; static_cast<rlim_t>(fd) < last; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

sigset_t ignoredSignals() noexcept {
  return signalsFromStatus(false);
}

CleanProcessForExec::CleanProcessForExec(std::initializer_list<int> kept, const sigset_t* reset,
                                         const sigset_t* held) noexcept {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  const sigset_t notAtDefault = reset != nullptr ? *reset : signalsFromStatus(true);
  sigemptyset(&changed_);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || sigismember(&notAtDefault, signal) != 1) continue;
    ::sigaction(signal, &byDefault, &previous_[signal]);
    sigaddset(&changed_, signal);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, held != nullptr ? held : &none, &mask_);
  for (int fd = 0; fd <= STDERR_FILENO; ++fd) clearNonBlocking(fd);
  closeOnExecAboveStandard();
  for (const int fd : kept) {
    if (fd > STDERR_FILENO) ::fcntl(fd, F_SETFD, 0);
  }
}

void CleanProcessForExec::undo() noexcept {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&changed_, signal) == 1) ::sigaction(signal, &previous_[signal], nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
}

}  // namespace zempral
