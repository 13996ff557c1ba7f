// SPDX-License-Identifier: MIT
#include "control/host/posix/process_host.hpp"

#include <fcntl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "control/chain/handover.hpp"
#include "control/chain/module_file.hpp"
#include "control/host/os_errors.hpp"
#include "control/host/posix/ignored_signals.hpp"
#include "control/keeper/keeper.hpp"
#include "terminal/posix/signals.hpp"
#include "terminal/posix/write_all.hpp"

extern "C" char** environ;  // NOLINT: the POSIX name of the environment

namespace zempral {

namespace {

// Whether this process's group has the terminal's foreground; only then
// does a child program get it.
bool inForeground() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  return foreground >= 0 && foreground == ::getpgrp();
}

// Gives the terminal's foreground to process group `group`, without
// stopping for the change as a process outside the foreground would.
void giveForeground(pid_t group) {
  sigset_t stopOnChange;
  sigset_t before;
  sigemptyset(&stopOnChange);
  sigaddset(&stopOnChange, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &stopOnChange, &before);
  ::tcsetpgrp(STDIN_FILENO, group);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The soft stack limit found at the start, when the start raised it.
std::optional<rlim_t> foundStack;

// Puts the soft stack limit found at the start back, for a program about
// to be started by exec; the limit that was set, to put back should the
// exec fail. Allocates nothing.
std::optional<rlimit> giveFoundStackBack() noexcept {
  rlimit now{};
  if (!foundStack || ::getrlimit(RLIMIT_STACK, &now) != 0) return std::nullopt;
  rlimit found = now;
  found.rlim_cur = *foundStack;
  if (::setrlimit(RLIMIT_STACK, &found) != 0) return std::nullopt;
  return now;
}

// In the forked child: a process group of its own, with the terminal's
// foreground where this process had it, as a shell starts a job; then a
// clean process and the program. A failed exec sends its errno through
// `report`, which a successful one closes.
[[noreturn]] void startChild(const std::string& program, char* const* argv, int report,
                             bool foreground) {
  ::setpgid(0, 0);
  if (foreground) giveForeground(::getpid());
#if defined(__linux__)
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);  // a module that dies takes its child along
#endif
  const CleanProcessForExec clean({});
  (void)giveFoundStackBack();
  ::execve(program.c_str(), argv, environ);
  const int err = errno;
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

// The errno that the child sent, negated, or 0 when the exec went through.
int startFailure(int report) {
  int err = 0;
  ssize_t got = 0;
  while ((got = ::read(report, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof err) ? -err : 0;
}

// Waits for the child to end. A child that stops (Ctrl+Z, or a stop of
// its own) stops this process too, with the terminal's foreground back in
// its group, so that whoever started the run sees the run stopped; once
// this process is continued, the child gets the terminal back and goes on.
void waitForEnd(pid_t child, bool foreground) {
  for (;;) {
    int status = 0;
    const pid_t changed = ::waitpid(child, &status, WUNTRACED);
    if (changed < 0 && errno == EINTR) continue;
    if (changed < 0 || !WIFSTOPPED(status)) return;
    if (foreground) giveForeground(::getpgrp());
    ::raise(SIGSTOP);
    if (foreground) giveForeground(child);
    ::kill(-child, SIGCONT);
  }
}

// The signals found ignored by prepareExec, for the next exec.
std::optional<sigset_t> preparedIgnored;

}  // namespace

void keepFoundStackLimit(rlim_t soft) noexcept {
  foundStack = soft;
}

void prepareExec() noexcept {
  preparedIgnored = ignoredSignals();
  const IgnoredSignals fileSizeLimit{SIGXFSZ};
  prepareStateDescriptor();
}

void forgetPreparedExec() noexcept {
  preparedIgnored.reset();
  forgetPreparedStateDescriptor();
}

std::vector<std::string> PosixProcessHost::environment() const {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

int PosixProcessHost::runChild(const std::string& program,
                               const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::array<int, 2> report{};
  if (::pipe(report.data()) != 0) return -errno;
  for (const int fd : report) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The terminal's signals go to the child while it runs.
  const IgnoredSignals ignored{SIGINT, SIGQUIT};
  const bool foreground = inForeground();
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return -err;
  }
  if (child == 0) startChild(program, argv.data(), report[1], foreground);
  ::setpgid(child, child);  // the child does it too: whichever comes first
  keeper::tellChildGroup(child);
  ::close(report[1]);
  const int failure = startFailure(report[0]);
  ::close(report[0]);
  waitForEnd(child, foreground);
  keeper::tellChildGroup(0);
  if (foreground) giveForeground(::getpgrp());
  return failure;
}

std::uint16_t PosixProcessHost::errorNumberOf(int failure, const std::string& path) const {
  return errorNumberForPathErrno(-failure, path);
}

void PosixProcessHost::writeConsoleText(const std::string& bytes) {
  // What does not go out cannot reach the terminal.
  (void)posix::writeAll(STDOUT_FILENO, bytes, posix::neverWait);
}

int PosixProcessHost::openForReading(const std::string& path) {
  return openModuleFile(path);
}

std::uint64_t PosixProcessHost::availableMemory() const {
  return hostAvailableMemory();
}

int PosixProcessHost::execModule(int code, const std::string& /*codeFile*/, const std::string& name,
                                 const std::string& state) {
  int stateFd = -1;
  {
    const IgnoredSignals fileSizeLimit{SIGXFSZ};
    stateFd = stateDescriptor(state);
  }
  if (stateFd < 0) return stateFd;
  const std::string descriptor = std::to_string(stateFd);
  if (::setenv(handOverVariable, descriptor.c_str(), 1) != 0) {
    const int err = errno;
    ::close(stateFd);
    return -err;
  }
  std::string program = name;
  std::array<char*, 2> argv{program.data(), nullptr};
  keeper::tellModule(name);

  // The exec gives caught signals their default action itself; where the
  // ignored ones are known already, only they are reset.
  const std::optional<sigset_t> ignored = std::exchange(preparedIgnored, std::nullopt);
  // A module built on these libraries takes the session's signals blocked,
  // so that one arriving before its handlers are in place waits for them.
  const sigset_t held = terminal_signals::handledSet();
  CleanProcessForExec clean({stateFd, keeper::channel()}, ignored ? &*ignored : nullptr,
                            holdsSignals(state) ? &held : nullptr);
  const std::optional<rlimit> raised = giveFoundStackBack();
  // A private file runs through its descriptor too, never by its path,
  // which another process might have changed meanwhile.
  ::fexecve(code, argv.data(), environ);
  const int err = errno;
  if (raised) ::setrlimit(RLIMIT_STACK, &*raised);
  clean.undo();
  ::unsetenv(handOverVariable);
  ::close(stateFd);
  return -err;
}

void PosixProcessHost::exitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace zempral
