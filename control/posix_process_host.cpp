#include "control/posix_process_host.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

extern "C" char** environ;  // NOLINT: the POSIX name of the environment

namespace zempral {

namespace {

// The terminal's signals that go to the child while it runs.
constexpr std::array childSignals{SIGINT, SIGQUIT};

// Ignores the terminal's interrupt and quit signals while it lives.
class IgnoredSignals {
 public:
  IgnoredSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (std::size_t i = 0; i < childSignals.size(); ++i) {
      sigaction(childSignals[i], &ignore, &previous_[i]);
    }
  }
  ~IgnoredSignals() {
    for (std::size_t i = 0; i < childSignals.size(); ++i) {
      sigaction(childSignals[i], &previous_[i], nullptr);
    }
  }
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  std::array<struct sigaction, childSignals.size()> previous_{};
};

// Spawn attributes for a child with default signal actions and mask.
class ChildAttributes {
 public:
  ChildAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : childSignals) sigaddset(&defaults, signal);
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setsigmask(&attributes_, &nothingBlocked);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~ChildAttributes() { posix_spawnattr_destroy(&attributes_); }
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;

  [[nodiscard]] const posix_spawnattr_t* get() const noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

void waitForEnd(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) == -1 && errno == EINTR) {
  }
}

}  // namespace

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

  const ChildAttributes attributes;
  const IgnoredSignals ignored;
  pid_t child = 0;
  const int failure =
      ::posix_spawn(&child, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (failure != 0) return failure;
  waitForEnd(child);
  return 0;
}

void PosixProcessHost::writeConsoleText(const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more can reach the terminal
    written += static_cast<std::size_t>(n);
  }
}

void PosixProcessHost::exitProcess(int code) {
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace zempral
