// SPDX-License-Identifier: MIT
#include "control/host/posix/process_host.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/posix/signals.hpp"

namespace zempral {
namespace {

// Starts real programs through the host and checks both what the child finds and what the calling
// process has afterwards. The fixture makes a directory for the test and removes it at the end;
// children leave their results there as files, which can be read as soon as runChild returns
// because it waits for the child. Signal actions, the signal mask and the environment belong to
// the whole test process, so a test that changes them has to put them back for the tests after it.
std::atomic<int> interrupts{0};
extern "C" void countInterrupt(int /*signal*/) {
  ++interrupts;
}

class PosixProcessHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::filesystem::temp_directory_path() /
                ("posix_process_host_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(directory / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  [[nodiscard]] std::string path(const std::string& name) const {
    return (directory / name).string();
  }

  std::filesystem::path directory;
  PosixProcessHost host;
};

TEST_F(PosixProcessHostTest, ChildGetsTheArgumentsAndTheEnvironmentAndIsWaitedFor) {
  ::setenv("ZEMPRAL_PROBE", "passed on", 1);
  // With -c, the shell takes the word after the script as $0. "first word" coming out whole shows
  // that an argument with a space is not split.
  const std::string script = "printf '%s|%s' \"$0\" \"$ZEMPRAL_PROBE\" > '" + path("out") + "'";
  EXPECT_EQ(host.runChild("/bin/sh", {"-c", script, "first word"}), 0);
  EXPECT_EQ(read("out"), "first word|passed on");
  ::unsetenv("ZEMPRAL_PROBE");
  bool found = false;
  for (const auto& entry : host.environment()) found = found || entry.starts_with("PATH=");
  EXPECT_TRUE(found);
}

TEST_F(PosixProcessHostTest, ExitCodeOfTheChildIsNotAFailure) {
  // The result tells only whether the program could be started; the status 7 that the shell ends
  // with is not passed on.
  EXPECT_EQ(host.runChild("/bin/sh", {"-c", "exit 7"}), 0);
}

TEST_F(PosixProcessHostTest, FailedStartsReturnTheirErrnoNegated) {
  // A file made by ofstream has no execute permission, so the exec is refused with EACCES before
  // the content counts.
  std::ofstream(path("plain")) << "not a program\n";
  const struct {
    std::string program;
    int err;
  } cases[] = {
      {path("missing"), ENOENT},
      {path("nodir/missing"), ENOENT},
      {path("plain"), EACCES},
      {directory.string(), EACCES},
      {"", ENOENT},
  };
  for (const auto& c : cases) EXPECT_EQ(host.runChild(c.program, {}), -c.err) << c.program;
}

TEST_F(PosixProcessHostTest, ChildStartsInACleanProcess) {
  // Ignored and blocked signals and a descriptor not closed on exec, as the
  // launcher's own process may have them.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &previous), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigset_t mask;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &mask), 0);
  // F_DUPFD takes the lowest free number from 100 up and leaves close-on-exec off, so the
  // descriptor would outlive an exec unless the host sees to it. The high number also keeps it
  // apart from those the child opens itself.
  const int stray = ::fcntl(STDOUT_FILENO, F_DUPFD, 100);
  ASSERT_GE(stray, 100);

  // Each program writes what it finds of its own process into a file.
  const auto runInto = [&](const std::string& file, const std::vector<std::string>& command) {
    // The child writes to the standard output it inherits, so this process points its own at the
    // file for the length of the run and then takes it back from the saved copy.
    const int saved = ::dup(STDOUT_FILENO);
    const int out = ::open(path(file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    const int failure =
        host.runChild(command[0], std::vector<std::string>(command.begin() + 1, command.end()));
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return failure;
  };
  // /proc/self is the process that reads it, so grep reports its own state after the exec, not
  // that of the test.
  EXPECT_EQ(runInto("signals", {"/bin/grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}), 0);
  EXPECT_EQ(runInto("descriptors", {"/bin/ls", "/proc/self/fd"}), 0);
  ::close(stray);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGUSR1, &previous, nullptr);

  // Signal n is bit n-1 of these masks. On x86 Linux an inherited SIGUSR1 (10) would show as 200
  // in SigIgn, and SIGUSR2 (12) as 800 in SigBlk.
  EXPECT_EQ(read("signals"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  std::istringstream descriptors(read("descriptors"));
  for (std::string fd; std::getline(descriptors, fd);) {
    // ls also lists the descriptor it reads the directory with, so the test looks for the stray
    // number instead of comparing the whole list.
    EXPECT_NE(fd, std::to_string(stray)) << "the child inherited a descriptor of the host";
  }
}

// The body can be empty because the test only compares the function's address and does not raise
// SIGUSR2.
void noteSignal(int /*signal*/) {}

// The clean process touches only the actions that are not at their default,
// and a failed exec gets back each of them and the mask as they were.
TEST_F(PosixProcessHostTest, ACleanProcessResetsTheActionsNotAtDefaultAndUndoesThat) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction handle {};
  handle.sa_handler = noteSignal;
  struct sigaction previousUsr1 {};
  struct sigaction previousUsr2 {};
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &previousUsr1), 0);
  ASSERT_EQ(sigaction(SIGUSR2, &handle, &previousUsr2), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGALRM);
  sigset_t mask;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &mask), 0);
  const auto actionOf = [](int signal) {
    struct sigaction now {};
    // With no new action given, sigaction only reports the present one.
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
  };
  const auto isBlocked = [](int signal) {
    sigset_t now;
    // A null set leaves the mask as it is, whatever the first argument says, and only fills in
    // now.
    sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, signal) == 1;
  };
  {
    // The constructor does the resetting, so the checks before undo see the state in which a
    // program would be started.
    CleanProcessForExec clean({});
    EXPECT_EQ(actionOf(SIGUSR1), SIG_DFL);
    EXPECT_EQ(actionOf(SIGUSR2), SIG_DFL);
    EXPECT_FALSE(isBlocked(SIGALRM));
    clean.undo();
  }
  EXPECT_EQ(actionOf(SIGUSR1), SIG_IGN);
  EXPECT_EQ(actionOf(SIGUSR2), &noteSignal);
  // The test gave SIGHUP no action, so this checks that undo leaves a signal at its default alone.
  EXPECT_EQ(actionOf(SIGHUP), SIG_DFL);
  EXPECT_TRUE(isBlocked(SIGALRM));
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGUSR2, &previousUsr2, nullptr);
  sigaction(SIGUSR1, &previousUsr1, nullptr);
}

TEST_F(PosixProcessHostTest, InterruptAndQuitGoToTheChildNotToTheHost) {
  struct sigaction counting {};
  counting.sa_handler = countInterrupt;
  sigemptyset(&counting.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGINT, &counting, &previous), 0);
  interrupts = 0;

  // The child interrupts its parent (ignored meanwhile), then itself (its
  // default action ends it before it writes the mark).
  const std::string script =
      "kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; echo survived > '" + path("mark") + "'";
  EXPECT_EQ(host.runChild("/bin/sh", {"-c", script}), 0);
  // A signal that arrives while it is ignored is dropped, not kept for later, so the count is
  // still 0 once the handler is back. Were SIGQUIT not ignored as well, its default action would
  // end the test process.
  EXPECT_EQ(interrupts.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(path("mark")));

  // raise returns only after the handler has run, so the count can be checked at once.
  std::raise(SIGINT);  // the host's own handler is back
  EXPECT_EQ(interrupts.load(), 1);
  sigaction(SIGINT, &previous, nullptr);
}

}  // namespace
}  // namespace zempral
