// SPDX-License-Identifier: MIT
#include "control/keeper/keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/chain/private_files.hpp"
#include "control/keeper/keeper_lines.hpp"
#include "control/run/error_report.hpp"
#include "terminal/host_words.hpp"
#include "terminal/posix/raw_mode.hpp"
#include "terminal/posix/signals.hpp"
#include "terminal/posix/wait_loop.hpp"
#include "terminal/posix/write_all.hpp"

namespace zempral::keeper {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int ownChannel = -1;

// What the keeper's signal handlers share with it.
volatile std::sig_atomic_t childPid = 0;
volatile std::sig_atomic_t wakeWrite = -1;
volatile std::sig_atomic_t forwarded = 0;  // an ending signal passed on to the child

// Forwarded to the child: the ending signals sent to the keeper, and the
// continue after a stop. The terminal's own signals (Ctrl+C, Ctrl+\, Ctrl+Z)
// reach the child directly; the keeper only outlives them. Ctrl+C's and
// Ctrl+\'s signals sent to the keeper by a process are passed on too.
constexpr std::array forwardedSignals = {SIGTERM, SIGHUP, SIGCONT};
constexpr std::array terminalEnds = {SIGINT, SIGQUIT};
constexpr std::array allKeptSignals = {SIGTERM, SIGHUP, SIGCONT, SIGINT, SIGQUIT, SIGTSTP, SIGCHLD};
// Ending signals that are a request to end, not a failure: no report.
constexpr std::array requestedEnds = {SIGINT, SIGTERM, SIGHUP};
// Ending signals the user sends: a terminal that does not read then is not
// waited for long.
constexpr std::array userEnds = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Waiting for a terminal that does not read: at most this long for the
// restore, much less when the keeper itself was asked to end.
constexpr auto restoreWait = 1000ms;
constexpr auto restoreWaitWhenEnding = 20ms;

template <std::size_t N>
bool isOneOf(const std::array<int, N>& signals, int signal) {
  for (const int s : signals) {
    if (s == signal) return true;
  }
  return false;
}

void wake() noexcept {
  if (wakeWrite < 0) return;
  const char byte = 'x';
  (void)!::write(wakeWrite, &byte, 1);
}

void onForwarded(int signal) {
  const int savedErrno = errno;
  if (signal != SIGCONT) forwarded = signal;
  if (childPid > 0) ::kill(childPid, signal);
  errno = savedErrno;
}

// Ctrl+C or Ctrl+\ from the terminal reached the child too; the same
// signal sent by a process to the keeper alone is passed on.
void onTerminalEnd(int signal, siginfo_t* info, void* /*context*/) {
  if (info != nullptr && info->si_code != SI_KERNEL) onForwarded(signal);
}

void onOutlived(int /*signal*/) {}

void onChildChange(int /*signal*/) {
  const int savedErrno = errno;
  wake();
  errno = savedErrno;
}

void setAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

void setActionWithSender(int signal, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  ::sigaction(signal, &action, nullptr);
}

sigset_t keptSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : allKeptSignals) sigaddset(&set, signal);
  return set;
}

// Blocked while the process splits: the keeper's signals and the session's
// resize.
sigset_t splitSignalSet() {
  sigset_t set = keptSignalSet();
  sigaddset(&set, SIGWINCH);
  return set;
}

// A signal that the terminal sent the run while the process split went to
// the first process alone, now the keeper: the ones the session acts on go
// on to the child. The ending signals sent to the keeper are forwarded by
// its handlers.
void passOnPending(pid_t child) {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return;
  for (const int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGWINCH}) {
    if (sigismember(&pending, signal) == 1) ::kill(child, signal);
  }
}

// The process group of the child program that runs, 0 for none.
pid_t childGroup = 0;

void apply(Told& told, std::string_view line) {
  if (takeCommonLine(told, line)) return;
  if (line.starts_with("group ")) {
    childGroup = static_cast<pid_t>(std::strtol(std::string(line.substr(6)).c_str(), nullptr, 10));
    return;
  }
  if (line.starts_with("file ")) {
    // Files removed meanwhile (by the next module) need no sweep.
    std::erase_if(told.files,
                  [](const std::string& path) { return ::access(path.c_str(), F_OK) != 0; });
    told.files.emplace_back(line.substr(5));
  }
}

// Reads what the channel holds; false at its end (no writer left).
bool readChannel(int channel, Told& told) {
  std::array<char, 512> buffer{};
  for (;;) {
    const ssize_t n = ::read(channel, buffer.data(), buffer.size());
    if (n == 0) return false;
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    takeBytes(told, {buffer.data(), static_cast<std::size_t>(n)}, apply);
  }
}

// Writes `bytes` to `fd`, waiting for the terminal no longer than `limit`.
void writeWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  (void)posix::writeAll(fd, bytes, [fd, until] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(left));
    return true;
  });
}

// How long the keeper's writes wait for the terminal: briefly once an end
// was asked for, by a signal to the keeper or one that ended the child.
std::chrono::milliseconds waitLimit(int status) {
  const bool askedToEnd =
      forwarded != 0 || (WIFSIGNALED(status) && isOneOf(userEnds, WTERMSIG(status)));
  return askedToEnd ? restoreWaitWhenEnding : restoreWait;
}

// The terminal as found: the session's end bytes (after a CAN that ends any
// escape sequence the child was cut off in), the window size if the session
// asked it to grow, and the settings.
void restoreTerminal(const FoundTerminal& found, int output, std::chrono::milliseconds limit) {
  std::string bytes = "\x18";  // CAN
  bytes += found.endBytes;
  const render::Size now = querySize(output);
  if (!found.size.holdsScreen() &&
      (now.rows != found.size.rows || now.columns != found.size.columns)) {
    bytes += windowSizeRequest(found.size);
  }
  // A keeper in the background may still set the terminal.
  sigset_t stopOnOutput;
  sigemptyset(&stopOnOutput);
  sigaddset(&stopOnOutput, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &stopOnOutput, nullptr);
  ::tcflow(output, TCOON);  // output held by Ctrl+S would keep the end bytes back
  writeWithin(output, bytes, limit);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &found.settings);
}

// The one line about the child's end, or nothing when none is due.
std::string reportLine(const Told& told, int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (isOneOf(requestedEnds, signal)) return {};
    const char* name = ::strsignal(signal);
    return complaintLine(told.module, filledIn(hostWords("ended by signal %s (%s)"),
                                               {std::to_string(signal),
                                                name != nullptr ? name : hostWords("unknown")}));
  }
  if (told.held) {
    return complaintLine(
        told.module, filledIn(hostWords("ended without giving the terminal back (exit status %s)"),
                              {std::to_string(WEXITSTATUS(status))}));
  }
  return {};
}

// Ends the keeper as the child ended.
[[noreturn]] void endAs(int status) {
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);  // the child's dump, if any, is the one that counts
  setAction(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

// The terminal once more, opened not to block; `fd` itself where that fails.
int outputWithoutWaiting(int fd) {
  const int quick = openWithoutWaiting(terminalNameOf(fd));
  return quick >= 0 ? quick : fd;
}

// The run has ended while its child program ran (the module was killed):
// the program's process group ends too, and the terminal's foreground comes
// back to the keeper's own, so that nothing of the run reads the terminal
// after it.
void endChildGroup() {
  if (childGroup <= 1) return;
  ::kill(-childGroup, SIGHUP);
  ::kill(-childGroup, SIGCONT);
  ::kill(-childGroup, SIGKILL);
  sigset_t stopOnOutput;
  sigemptyset(&stopOnOutput);
  sigaddset(&stopOnOutput, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &stopOnOutput, nullptr);
  if (::tcgetpgrp(STDIN_FILENO) == childGroup) ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
}

[[noreturn]] void finish(int channel, const FoundTerminal& found, Told& told, int status) {
  if (channel >= 0) readChannel(channel, told);
  // A child program runs on the module's screen, which is still there.
  const bool heldAtEnd = told.held || childGroup > 1;
  endChildGroup();
  const std::string line = reportLine(told, status);
  const int output = heldAtEnd || !line.empty() ? outputWithoutWaiting(STDOUT_FILENO) : -1;
  if (heldAtEnd) restoreTerminal(found, output, waitLimit(status));
  for (const std::string& path : told.files) private_files::remove(path);
  if (!line.empty()) {
    writeWithin(::isatty(STDERR_FILENO) != 0 ? output : STDERR_FILENO, line, waitLimit(status));
  }
  endAs(status);
}

// The child stopped: the keeper stops the same way, so that the shell sees
// the job stopped only now, and continues the child when continued itself.
// A child that stopped holding the terminal (a module not built on these
// libraries, or one stopped before its handlers were in place) has it given
// back first, and its settings again on continue; a session repaints then.
void stopLikeTheChild(pid_t child, int signal, const FoundTerminal& found, bool held) {
  termios childSettings{};
  const bool give = held && ::tcgetattr(STDIN_FILENO, &childSettings) == 0;
  if (give) {
    const int output = outputWithoutWaiting(STDOUT_FILENO);
    restoreTerminal(found, output, restoreWait);
    if (output != STDOUT_FILENO) ::close(output);
  }
  if (signal == SIGTSTP) setAction(SIGTSTP, SIG_DFL);
  ::raise(signal);
  if (signal == SIGTSTP) setAction(SIGTSTP, onOutlived);
  if (give) ::tcsetattr(STDIN_FILENO, TCSANOW, &childSettings);
  ::kill(child, SIGCONT);
}

[[noreturn]] void keep(pid_t child, int channel, const FoundTerminal& found, std::string program) {
  std::array<int, 2> wakeEnds{-1, -1};
  if (openQuietPipe(wakeEnds)) wakeWrite = wakeEnds[1];
  childPid = child;
  for (const int signal : forwardedSignals) setAction(signal, onForwarded);
  for (const int signal : terminalEnds) setActionWithSender(signal, onTerminalEnd);
  setAction(SIGTSTP, onOutlived);
  setAction(SIGCHLD, onChildChange);
  const sigset_t kept = keptSignalSet();
  ::sigprocmask(SIG_UNBLOCK, &kept, nullptr);

  Told told;
  told.module = std::move(program);
  told.held = true;  // the session is about to set the terminal
  std::array<pollfd, 2> watched{{{channel, POLLIN, 0}, {wakeEnds[0], POLLIN, 0}}};
  for (;;) {
    int status = 0;
    const pid_t changed = ::waitpid(child, &status, WNOHANG | WUNTRACED);
    if (changed == child && WIFSTOPPED(status)) {
      readChannel(channel, told);
      stopLikeTheChild(child, WSTOPSIG(status), found, told.held);
      continue;
    }
    if (changed == child || (changed < 0 && errno == ECHILD)) {
      finish(watched[0].fd, found, told, status);
    }
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if ((watched[0].revents & (POLLIN | POLLHUP)) != 0 && !readChannel(channel, told)) {
      watched[0].fd = -1;  // no writer left; the end comes through waitpid
    }
    if ((watched[1].revents & POLLIN) != 0) {
      std::array<char, 64> drained{};
      while (::read(wakeEnds[0], drained.data(), drained.size()) > 0) {
      }
    }
  }
}

// Should the keeper die (kill -9), the run hears of it as a hang-up, also
// in the modules it hands over to, and ends with the terminal given back.
void hangUpWhenGone(pid_t keeper) {
#if defined(__linux__)
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != keeper) ::kill(::getpid(), SIGHUP);
#else
  (void)keeper;
#endif
}

void tell(std::string_view what, std::string_view text) noexcept {
  if (ownChannel < 0) return;
  try {
    terminal_signals::tellKeeper(ownChannel, lineOf(what, text));
  } catch (...) {
    // No memory for the line: the keeper goes on with what it knew.
  }
}

}  // namespace

int leaveBehind(std::string_view program, const FoundTerminal& terminal,
                std::array<int, 2> sessionOnly) {
  // Neither end may ever hold its process up: the keeper reads what is
  // there, a module's line goes whole or not at all.
  std::array<int, 2> ends{};
  if (!openQuietPipe(ends)) return -1;

  // No signal reaches either process before its handlers are in place.
  const sigset_t kept = splitSignalSet();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &kept, &before);
  const pid_t keeper = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(ends[0]);
    ::close(ends[1]);
    return -1;
  }
  if (child > 0) {
    // The session goes on in the child; its handlers, its pipe and its
    // screen are no business of the keeper.
    // The keeper's own handlers replace the session's at once; the signals
    // stay blocked until they are in place.
    terminal_signals::remove(allKeptSignals);
    for (const int fd : sessionOnly) ::close(fd);
    ::close(ends[1]);
    passOnPending(child);
    keep(child, ends[0], terminal, std::string(program));
  }
  ::close(ends[0]);
  ownChannel = ends[1];
  terminal_signals::setKeeper(ownChannel);
  hangUpWhenGone(keeper);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return ownChannel;
}

int adopt(int channel) noexcept {
  struct stat info {};
  if (channel <= STDERR_FILENO || ::fstat(channel, &info) != 0 || !S_ISFIFO(info.st_mode) ||
      (::fcntl(channel, F_GETFL) & O_ACCMODE) != O_WRONLY) {
    return -1;
  }
  ::fcntl(channel, F_SETFD, FD_CLOEXEC);
  ownChannel = channel;
  return ownChannel;
}

int channel() noexcept {
  return ownChannel;
}

void tellModule(std::string_view name) noexcept {
  tell("module", name);
}

void tellPrivateFile(std::string_view path) noexcept {
  tell("file", path);
}

void tellChildGroup(long group) noexcept {
  try {
    tell("group", std::to_string(group));
  } catch (...) {
    // No memory for the number: the keeper goes on with what it knew.
  }
}

}  // namespace zempral::keeper
