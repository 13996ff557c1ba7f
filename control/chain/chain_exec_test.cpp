// SPDX-License-Identifier: MIT
// The real hand-over: a module on a pseudo-terminal chains with exec to the
// probe module (a bare module file), which records what it received and
// chains on to a second probe (a program file in the DOS executable
// layout), which records again and ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/chain/handover.hpp"
#include "control/chain/module_header.hpp"
#include "control/host/posix/process_host.hpp"
#include "control/run/error_report.hpp"
#include "control/run/hosted_module_context.hpp"
#include "control/test_files.hpp"
#include "terminal/posix/session.hpp"
#include "terminal/posix/signals.hpp"
#include "tests/support/headless.hpp"
#include "tests/support/hex.hpp"

namespace zempral {
namespace {

using Record = std::map<std::string, std::string>;

std::vector<Record> recordsIn(const std::string& log) {
  std::vector<Record> records(1);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line == "end") {
      records.emplace_back();
      continue;
    }
    const auto blank = line.find(' ');
    records.back()[line.substr(0, blank)] =
        blank == std::string::npos ? "" : line.substr(blank + 1);
  }
  records.pop_back();
  return records;
}

// What the first module draws, on the console and on this model alike.
template <typename Screen>
void drawLauncherScreen(Screen& screen) {
  screen.setColour(14, 1);
  screen.moveCursor(3, 4);
  screen.printText(
      Text("Vor der \x9A"
           "bergabe"));
}

CommonBlock launcherCommon() {
  CommonBlock common;
  common.introDone = 1.0F;
  common.commonNumber2 = {0x00, 0x7F, 0x80, 0xFF};
  common.commonText1 = Text(std::string("Held\0\xFF", 6));
  common.commonText2 = Text("Stufe 3");
  return common;
}

// The first module: on the terminal, reads one of the keys typed ahead and
// chains to PROBE.LMD, made ready ahead as the launcher does in its pause,
// with a signal ignored (before that) and one blocked. Runs in the forked child; never
// returns.
[[noreturn]] void launcherModule(int slave, const std::string& dir) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
  if (slave > 2) ::close(slave);
  if (::chdir(dir.c_str()) != 0) ::_exit(91);
  ::setenv("TERM", "xterm", 1);
  ::setenv("PROBE_LOG", (dir + "log").c_str(), 1);
  ::setenv("PROBE_NEXT", "PROBE.EXE", 1);
  try {
    TerminalSession session(terminalStartOfProcess());
    Console console{session, session, session};
    PosixProcessHost host;
    HostedModuleContext context{console, host, launcherCommon()};
    context.setTerminalHandOver([&session] { return session.handOverState(); });
    context.run([&] {
      context.startProgram();
      context.setErrorHandler([] { ::_exit(92); });
      drawLauncherScreen(console);
      console.flush();
      if (console.readKeys(1).bytes() != "a") ::_exit(93);
      ::signal(SIGUSR1, SIG_IGN);  // as a shell may pass it on
      context.prepareChainTo("PROBE.LMD");
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGUSR2);
      ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
      context.chainTo(Text("PROBE.LMD"));
    });
  } catch (...) {
  }
  ::_exit(94);
}

// Reads the terminal's output until every slave side is closed.
std::string drain(int master, pid_t child) {
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd wait{master, POLLIN, 0};
    if (::poll(&wait, 1, 100) > 0) {
      std::array<char, 4096> buffer{};
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n <= 0) break;
      output.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  return output;
}

class ChainExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string code = readFile(PROBE_PATH);
    ASSERT_FALSE(code.empty());
    const auto length = static_cast<std::uint32_t>(code.size());
    const auto header = module::encodeHeader(module::launcherHeader(length));
    std::ofstream(dir + "PROBE.LMD", std::ios::binary)
        << std::string(header.begin(), header.end()) << code;
    std::ofstream(dir + "PROBE.EXE", std::ios::binary) << module::exeLayoutPrefix(length) << code;
  }

  ScratchFolder scratch{"chain_exec_test"};
  std::string dir = scratch.path();
};

TEST_F(ChainExecTest, CarriesTheProcessStateAcrossExecAndNothingElse) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  ASSERT_EQ(::write(master, "abc", 3), 3);  // typed ahead of the hand-over

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    launcherModule(slave, dir);
  }
  ::close(slave);
  drain(master, child);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const auto records = recordsIn(readFile(dir + "log"));
  ASSERT_EQ(records.size(), 2U) << readFile(dir + "log");
  TextScreen screen;
  drawLauncherScreen(screen);
  std::string cells;
  for (const Cell& cell : screen.state().cells) {
    cells += static_cast<char>(cell.character);
    cells += static_cast<char>(cell.attribute);
  }
  const std::string screenRecord = hexOf(cells) + " 3 20 30";
  const std::string directory = dir.substr(0, dir.size() - 1);
  // Nothing the first module ignored or blocked reaches the next; the
  // session's signals (HUP, INT, QUIT, TERM, CONT, TSTP, WINCH) come blocked
  // and are unblocked once its handlers are in place.
  const std::string heldSignals = "00000000080a4007";
  const std::vector<std::pair<std::string, std::string>> expected[] = {
      {{"program", "PROBE.LMD"},
       {"introDone", std::to_string(std::bit_cast<std::uint32_t>(1.0F))},
       {"number2", "007f80ff"},
       {"text1", hexOf(std::string("Held\0\xFF", 6))},
       {"text2", hexOf("Stufe 3")},
       {"screen", screenRecord},
       {"keys", hexOf("bc")},
       {"variable", "absent"},
       {"directory", directory},
       {"signals", "0000000000000000 " + heldSignals},
       {"running", "0000000000000000 0000000000000000"}},
      {{"program", "PROBE.EXE"},
       {"text1", hexOf(std::string("Held\0\xFF+probe", 12))},
       {"number2", "007f80ff"},
       {"text2", hexOf("Stufe 3")},
       {"screen", screenRecord},
       {"keys", ""},
       {"variable", "absent"},
       {"signals", "0000000000000000 " + heldSignals},
       {"running", "0000000000000000 0000000000000000"}},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (const auto& [field, value] : expected[i]) {
      EXPECT_EQ(records[i].at(field), value) << "record " << i << ", " << field;
    }
    // At its start the module holds the standard descriptors and the one
    // the hand-over variable names; once started, neither is left.
    const std::string handedOver = records[i].at("handover");
    const std::string fd = handedOver.substr(0, handedOver.find(' '));
    EXPECT_EQ(records[i].at("descriptors"), "0,1,2," + fd) << "record " << i;
    EXPECT_EQ(handedOver, fd + " closed") << "record " << i;
  }
  EXPECT_EQ(entriesOf(dir), (std::set<std::string>{".", "..", "PROBE.LMD", "PROBE.EXE", "log"}));
}

// A module whose handed state is refused (here: the variable names no state
// file) cannot tell whether the hand-over held its signals; it unblocks them
// once its handlers are in place, so that Ctrl+C still works.
TEST_F(ChainExecTest, AModuleWhoseStateIsRefusedStillUnblocksTheHeldSignals) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    ::setenv("TERM", "xterm", 1);
    ::setenv("PROBE_LOG", (dir + "log").c_str(), 1);
    ::setenv(handOverVariable, "99", 1);
    const sigset_t held = terminal_signals::handledSet();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    ::execl(PROBE_PATH, "PROBE.LMD", static_cast<char*>(nullptr));
    ::_exit(91);
  }
  ::close(slave);
  drain(master, child);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(master);
  const auto records = recordsIn(readFile(dir + "log"));
  ASSERT_EQ(records.size(), 1U) << readFile(dir + "log");
  EXPECT_EQ(records[0].at("signals"), "0000000000000000 00000000080a4007");
  EXPECT_EQ(records[0].at("running"), "0000000000000000 0000000000000000");
}

TEST_F(ChainExecTest, ACodeImageTheHostCannotRunEndsWithTheReportFor206) {
  const std::string notAProgram = "these bytes are no program of this host";
  const auto header =
      module::encodeHeader(module::launcherHeader(static_cast<std::uint32_t>(notAProgram.size())));
  std::ofstream(dir + "TEXT.LMD", std::ios::binary)
      << std::string(header.begin(), header.end()) << notAProgram;
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const std::uint32_t chainLine = __LINE__ + 1;
  const auto chain = [this](ModuleContext& context) { context.chainTo(Text(dir + "TEXT")); };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    HeadlessConsole rig;
    PosixProcessHost host;
    HostedModuleContext context{rig.console, host, std::nullopt};
    context.run([&] {
      context.startProgram();
      context.setErrorHandler([] { ::_exit(92); });
      chain(context);
    });
  }
  ::close(output[1]);
  std::string report;
  std::array<char, 256> buffer{};
  for (ssize_t n; (n = ::read(output[0], buffer.data(), buffer.size())) > 0;) {
    report.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(report, errorReport(errors::notAModule, chainLine) + "\n");
}

}  // namespace
}  // namespace zempral
