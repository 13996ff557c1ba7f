// SPDX-License-Identifier: MIT
// The keeper on a pseudo-terminal: the probe module starts a fresh run (so
// a keeper stays behind) and hands over to modules that end in every way a
// module can. Each path must end with the terminal as it was found, the
// one-line report where one is due, the exit status or signal of the last
// module, and no private file left behind.
#include "control/keeper/keeper.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/chain/module_header.hpp"
#include "control/chain/private_file_names.hpp"
#include "control/chain/private_files.hpp"
#include "control/test_files.hpp"
#include "tests/support/german_locales.hpp"
#include "tests/support/pty_job.hpp"

namespace zempral {
namespace {

using testing_support::germanLocales;
using testing_support::inLocale;
using testing_support::JobStart;
using testing_support::PtyJob;

void packModule(const std::string& program, const std::string& module) {
  const std::string code = readFile(program);
  ASSERT_FALSE(code.empty()) << program;
  const auto header =
      module::encodeHeader(module::launcherHeader(static_cast<std::uint32_t>(code.size())));
  writeFile(module, std::string(header.begin(), header.end()) + code);
}

// The values of `field` that the probes logged, in order.
std::vector<std::string> logged(const std::string& log, const std::string& field) {
  std::vector<std::string> values;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(field + " ")) values.push_back(line.substr(field.size() + 1));
  }
  return values;
}

// The process ids the probes logged, in order.
std::vector<pid_t> loggedPids(const std::string& log) {
  std::vector<pid_t> pids;
  for (const std::string& pid : logged(log, "pid")) pids.push_back(std::stoi(pid));
  return pids;
}

// The parent of process `pid`, from /proc; -1 when it cannot be told.
pid_t parentOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ppid ...", where the name may hold anything.
  std::istringstream rest(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  pid_t parent = -1;
  rest >> state >> parent;
  return parent;
}

class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    packModule(PROBE_PATH, dir + "PROBE.LMD");
    packModule("/bin/true", dir + "TRUE.LMD");
    packModule(TEST_MODULE_PATH, dir + "SEGV.LMD");
    packModule(TEST_MODULE_PATH, dir + "HOLD.LMD");
    packModule(TEST_MODULE_PATH, dir + "MODES.LMD");
    packModule(TEST_MODULE_PATH, dir + "LIMIT.LMD");
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  }

  // The probe, started fresh, hands over to the modules in `next`.
  JobStart probe(const std::string& next, bool wait) const {
    JobStart start{PROBE_PATH,
                   dir,
                   {{"PROBE_LOG", dir + "log"},
                    {"PROBE_NEXT", next},
                    {"XDG_RUNTIME_DIR", run},
                    {"TMPDIR", run}}};
    if (wait) start.environment.emplace_back("PROBE_WAIT", "1");
    return start;
  }

  // The end every path must reach.
  void expectEnd(PtyJob& job, const std::string& status, const std::string& line) {
    EXPECT_EQ(job.report(), status);
    job.drain(50);
    EXPECT_TRUE(job.restored()) << "terminal settings as found";
    EXPECT_TRUE(job.screenGivenBack()) << testing::PrintToString(job.output());
    // After the restore: the report line last, or no line at all.
    const std::string tail = job.output().substr(job.output().rfind("\x1b[?1049l"));
    if (line.empty()) {
      EXPECT_EQ(tail.find("ended"), std::string::npos) << testing::PrintToString(tail);
    } else {
      EXPECT_TRUE(tail.ends_with(line + "\r\n")) << testing::PrintToString(tail);
    }
    EXPECT_EQ(entriesOf(run), (std::set<std::string>{".", ".."})) << "no private file left";
  }

  ScratchFolder scratch{"keeper_test"};
  std::string dir = scratch.path();
  std::string run = dir + "run";
};

TEST_F(KeeperTest, ForeignModuleThatKeepsTheTerminalIsNamedAndItsStatusPassedOn) {
  PtyJob job(probe("TRUE.LMD", false));
  expectEnd(job, "exit 0", "TRUE.LMD: ended without giving the terminal back (exit status 0)");
}

// The report is in the user's language, as the rest of the host's messages.
TEST_F(KeeperTest, ReportIsGermanWhereTheLocaleIs) {
  ASSERT_FALSE(germanLocales().empty()) << "localedef and the de_DE locale's sources";
  JobStart start = probe("TRUE.LMD", false);
  for (auto& variable : inLocale("de_DE.UTF-8")) start.environment.push_back(std::move(variable));
  PtyJob job(start);
  expectEnd(job, "exit 0",
            "TRUE.LMD: beendet, ohne das Terminal zur\xc3\xbc"
            "ckzugeben (Exit-Status 0)");
}

// What the module switched on is off again once the keeper has given the
// terminal back: no click or paste prints characters at the shell.
TEST_F(KeeperTest, ModesAForeignModuleSwitchedOnAreSwitchedOffAtTheEnd) {
  PtyJob job(probe("MODES.LMD", false));
  expectEnd(job, "exit 0", "MODES.LMD: ended without giving the terminal back (exit status 0)");
  ASSERT_NE(job.output().find("\x1b[?1000h"), std::string::npos) << "the module ran";
  EXPECT_TRUE(job.modesSwitchedOff()) << testing::PrintToString(job.output());
}

// A name is shown with its control characters escaped: no name sets the
// window title or the colours of the shell's terminal.
TEST_F(KeeperTest, NamesAreShownEscaped) {
  const std::string name = "T\x1b]2;title\x07\x1b[41m.LMD";
  packModule("/bin/true", dir + name);
  PtyJob job(probe(name, false));
  expectEnd(job, "exit 0",
            "T\\x1b]2;title\\x07\\x1b[41m.LMD: ended without giving the terminal back (exit "
            "status 0)");
}

// The module dies in the middle of an escape sequence: the keeper ends that
// sequence with CAN before its own bytes, which the terminal would otherwise
// take as part of it.
TEST_F(KeeperTest, ModuleThatCrashesIsNamedWithItsSignal) {
  PtyJob job(probe("SEGV.LMD", false));
  expectEnd(job, "signal " + std::to_string(SIGSEGV),
            "SEGV.LMD: ended by signal 11 (" + std::string(::strsignal(SIGSEGV)) + ")");
  const std::string cutOff = "\x1b]2;cut off";
  const std::size_t at = job.output().rfind(cutOff);
  ASSERT_NE(at, std::string::npos) << testing::PrintToString(job.output());
  EXPECT_EQ(job.output().substr(at + cutOff.size(), 1), "\x18")
      << testing::PrintToString(job.output().substr(at));
}

TEST_F(KeeperTest, KilledSiblingIsNamed) {
  PtyJob job(probe("PROBE.LMD", true));
  ASSERT_TRUE(job.waitFor("PROBE WAITING"));
  job.type("c");
  std::vector<pid_t> pids;
  for (int i = 0; i < 500 && pids.size() < 2; ++i) {  // until the sibling has started
    job.drain(10);
    pids = loggedPids(readFile(dir + "log"));
  }
  ASSERT_EQ(pids.size(), 2U);
  EXPECT_EQ(parentOf(pids[0]), job.pid()) << "the run goes on in the keeper's child";
  EXPECT_EQ(pids[1], pids[0]) << "the hand-over keeps the process";
  ::kill(pids[1], SIGKILL);
  expectEnd(job, "signal 9",
            "PROBE.LMD: ended by signal 9 (" + std::string(::strsignal(SIGKILL)) + ")");
}

TEST_F(KeeperTest, InterruptBeforeTheNextModuleHandlesItRestoresSilently) {
  PtyJob job(probe("HOLD.LMD", false));
  ASSERT_TRUE(job.waitFor("HOLDING"));
  job.type("\x03");  // Ctrl+C
  expectEnd(job, "signal " + std::to_string(SIGINT), "");
}

// A signal in the moment after a hand-over's exec, before the next module's
// handlers are in place, waits for them: the module acts on it as on any
// other, and the run ends or stops with the terminal given back.
TEST_F(KeeperTest, ASignalRightAfterTheExecIsActedOnOnceTheHandlersAreIn) {
  {
    JobStart start = probe("PROBE.LMD", false);
    start.environment.emplace_back("PROBE_RAISE", std::to_string(SIGTERM));
    PtyJob job(start);
    expectEnd(job, "signal " + std::to_string(SIGTERM), "");
  }
  JobStart start = probe("PROBE.LMD", true);
  start.environment.emplace_back("PROBE_RAISE", std::to_string(SIGTSTP));
  PtyJob job(start);
  ASSERT_TRUE(job.waitFor("PROBE WAITING"));
  job.type("c");
  ASSERT_EQ(job.report(), "stopped");
  EXPECT_TRUE(job.restored()) << "the shell gets the terminal as found";
  job.drain(50);
  EXPECT_TRUE(job.screenGivenBack()) << testing::PrintToString(job.output());
  const std::size_t stopped = job.output().size();
  ::kill(-job.pid(), SIGCONT);  // fg
  EXPECT_EQ(job.report(), "continued");
  EXPECT_TRUE(job.waitFor("PROBE WAITING", stopped)) << "the next module runs on";
  for (int i = 0; i < 100 && job.restored(); ++i) job.drain(20);
  job.type("q");
  expectEnd(job, "exit 0", "");
}

// A fresh start leaves the keeper behind before it sets the terminal: a
// module killed in raw mode before its first frame has the terminal given
// back all the same, and an ending signal to the keeper reaches it.
TEST_F(KeeperTest, TheKeeperIsThereBeforeTheFirstFrame) {
  const struct {
    const char* what;
    bool toTheModule;
    int signal;
    std::string line;
  } cases[] = {
      {"SIGKILL to the module", true, SIGKILL,
       "chain_probe: ended by signal 9 (" + std::string(::strsignal(SIGKILL)) + ")"},
      {"SIGTERM to the keeper", false, SIGTERM, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink((dir + "paused").c_str());
    JobStart start = probe("", false);
    start.environment.emplace_back("PROBE_PAUSE", dir + "paused");
    PtyJob job(start);
    for (int i = 0; i < 500 && ::access((dir + "paused").c_str(), F_OK) != 0; ++i) job.drain(10);
    ASSERT_EQ(::access((dir + "paused").c_str(), F_OK), 0);
    ASSERT_TRUE(job.raw());
    const std::string module = readFile("/proc/" + std::to_string(job.pid()) + "/task/" +
                                        std::to_string(job.pid()) + "/children");
    ASSERT_FALSE(module.empty()) << "the keeper is there";
    ::kill(c.toTheModule ? std::stoi(module) : job.pid(), c.signal);
    expectEnd(job, "signal " + std::to_string(c.signal), c.line);
  }
}

TEST_F(KeeperTest, CrashRightAfterTheFirstFrameIsKept) {
  JobStart start = probe("", false);
  start.environment.emplace_back("PROBE_CRASH", "1");
  PtyJob job(start);
  expectEnd(job, "signal " + std::to_string(SIGSEGV),
            "chain_probe: ended by signal 11 (" + std::string(::strsignal(SIGSEGV)) + ")");
  EXPECT_NE(job.output().find("PROBE CRASHING"), std::string::npos);
}

// Sent by a process to the keeper alone, each ending signal ends the run as
// that signal; only the one that is no request to end is reported.
TEST_F(KeeperTest, EndingSignalsSentToTheKeeperEndTheRun) {
  const struct {
    int signal;
    std::string line;
  } cases[] = {
      {SIGTERM, ""},
      {SIGHUP, ""},
      {SIGINT, ""},
      {SIGQUIT, "chain_probe: ended by signal 3 (" + std::string(::strsignal(SIGQUIT)) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::strsignal(c.signal));
    PtyJob job(probe("", true));
    ASSERT_TRUE(job.waitFor("PROBE WAITING"));
    ::kill(job.pid(), c.signal);
    expectEnd(job, "signal " + std::to_string(c.signal), c.line);
  }
}

// A terminal that has stopped taking output, as over a stalled link: Ctrl+C,
// or an ending signal to the keeper, or the module killed, or the module's
// own end, still ends the run with the settings as found; the output is
// resumed for the end, so that the screen is given back without the user
// resuming it.
TEST_F(KeeperTest, EndsWhileTheTerminalTakesNoOutput) {
  const struct {
    const char* what;
    const char* keys;  // typed once the output stops
    std::function<void(PtyJob&)> end;
    std::string status;
  } cases[] = {
      {"Ctrl+C", "", [](PtyJob& job) { job.type("\x03"); }, "signal 2"},
      {"SIGTERM to the keeper", "", [](PtyJob& job) { ::kill(job.pid(), SIGTERM); }, "signal 15"},
      {"the module's own end", "x", [](PtyJob& /*job*/) {}, "exit 0"},
      {"the module killed", "",
       [](PtyJob& job) {
         ::kill(std::stoi(readFile("/proc/" + std::to_string(job.pid()) + "/task/" +
                                   std::to_string(job.pid()) + "/children")),
                SIGKILL);
       },
       "signal 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyJob job(probe("", true));
    ASSERT_TRUE(job.waitFor("PROBE WAITING"));
    job.takeOutput(false);
    job.type(c.keys);
    job.drain(200);
    c.end(job);
    EXPECT_EQ(job.report(), c.status);
    EXPECT_TRUE(job.restored()) << "terminal settings as found";
    job.drain(50);
    EXPECT_TRUE(job.screenGivenBack()) << testing::PrintToString(job.output());
    job.takeOutput(true);
  }
}

TEST_F(KeeperTest, StopsOnlyOnceTheTerminalIsBackAndRepaintsWhenContinued) {
  PtyJob job(probe("", true));
  ASSERT_TRUE(job.waitFor("PROBE WAITING"));
  job.type("\x1a");  // Ctrl+Z
  ASSERT_EQ(job.report(), "stopped");
  EXPECT_TRUE(job.restored()) << "the shell gets the terminal as found";
  job.drain(50);
  EXPECT_TRUE(job.screenGivenBack());
  const std::size_t stopped = job.output().size();
  ::kill(-job.pid(), SIGCONT);  // fg
  EXPECT_EQ(job.report(), "continued");
  EXPECT_TRUE(job.waitFor("\x1b[?1049h", stopped)) << "back on the alternate screen";
  EXPECT_TRUE(job.waitFor("PROBE WAITING", stopped)) << "repainted";
  for (int i = 0; i < 100 && job.restored(); ++i) job.drain(20);
  job.type("q");
  expectEnd(job, "exit 0", "");
}

// A module that does not give the terminal back stops: the keeper gives it
// back before the shell sees the job stopped, and puts the module's settings
// back when the job goes on.
TEST_F(KeeperTest, AModuleThatStopsHoldingTheTerminalHasItGivenBackUntilContinued) {
  PtyJob job(probe("HOLD.LMD", false));
  ASSERT_TRUE(job.waitFor("HOLDING"));
  ASSERT_TRUE(job.raw());
  job.type("\x1a");  // Ctrl+Z
  ASSERT_EQ(job.report(), "stopped");
  EXPECT_TRUE(job.restored()) << "the shell gets the terminal as found";
  job.drain(50);
  EXPECT_TRUE(job.screenGivenBack()) << testing::PrintToString(job.output());
  ::kill(-job.pid(), SIGCONT);  // fg
  EXPECT_EQ(job.report(), "continued");
  for (int i = 0; i < 100 && !job.raw(); ++i) job.drain(20);
  EXPECT_TRUE(job.raw()) << "the module's settings back";
  job.type("\x03");
  expectEnd(job, "signal " + std::to_string(SIGINT), "");
}

TEST_F(KeeperTest, TwentyRoundTripsLeaveNoFileBehind) {
  std::string next = "PROBE.LMD";
  for (int i = 1; i < 40; ++i) next += ",PROBE.LMD";
  PtyJob job(probe(next, false));
  expectEnd(job, "exit 0", "");
  const std::vector<std::string> images = logged(readFile(dir + "log"), "image");
  ASSERT_EQ(images.size(), 41U);
  // Each chained start ran from a memory file, or where this build takes
  // the other way, from its private file, already removed.
  const std::string chainedFrom = private_files::memoryFilesInThisBuild() ? "/memfd:" : run + "/";
  for (std::size_t i = 1; i < images.size(); ++i) {
    EXPECT_TRUE(images[i].starts_with(chainedFrom) && images[i].ends_with(" (deleted)"))
        << images[i];
  }
}

// Whether process `pid` has ended (gone, or a zombie nobody reaps).
bool ended(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

// The keeper is killed: the module hears of it as a hang-up and ends with
// the terminal given back; nothing of the run goes on. It hears of it by the
// parent-death signal where the system has one, and by the keeper's channel
// alone, as on every other system, in a chained module that cleared that
// signal.
TEST_F(KeeperTest, KilledKeeperLeavesNoModuleRunning) {
  for (const bool deathSignal : {true, false}) {
    SCOPED_TRACE(deathSignal ? "parent-death signal" : "the channel alone");
    ::unlink((dir + "log").c_str());
    JobStart start = probe(deathSignal ? "" : "PROBE.LMD", true);
    if (!deathSignal) start.environment.emplace_back("PROBE_NO_DEATH_SIGNAL", "1");
    PtyJob job(start);
    ASSERT_TRUE(job.waitFor("PROBE WAITING"));
    if (!deathSignal) {
      job.type("c");
      for (int i = 0; i < 500 && loggedPids(readFile(dir + "log")).size() < 2; ++i) job.drain(10);
      ASSERT_EQ(loggedPids(readFile(dir + "log")).size(), 2U) << "the chained module runs";
    }
    const std::string module = readFile("/proc/" + std::to_string(job.pid()) + "/task/" +
                                        std::to_string(job.pid()) + "/children");
    ASSERT_FALSE(module.empty());
    ::kill(job.pid(), SIGKILL);
    EXPECT_EQ(job.report(), "signal 9");
    for (int i = 0; i < 100 && !ended(std::stoi(module)); ++i) job.drain(20);
    EXPECT_TRUE(ended(std::stoi(module)));
    job.drain(50);
    EXPECT_TRUE(job.restored());
    EXPECT_TRUE(job.screenGivenBack()) << testing::PrintToString(job.output());
  }
}

// The probe, started fresh, runs `script` as its command interpreter.
JobStart shellProbe(const JobStart& base, const std::string& dir, const std::string& script) {
  writeFile(dir + "command.sh", "#!/bin/sh\n" + script);
  ::chmod((dir + "command.sh").c_str(), 0700);
  JobStart start = base;
  start.environment.emplace_back("COMSPEC", dir + "command.sh");
  start.environment.emplace_back("PROBE_SHELL", "VARNOKI.BAT");
  return start;
}

// The module is killed while its child program reads the terminal: the
// keeper ends the child too, so that nothing of the run takes the line the
// user types next.
TEST_F(KeeperTest, KilledModuleTakesItsChildProgramAlong) {
  PtyJob job(shellProbe(probe("", false), dir,
                        "echo SHELL RUNNING; read line; echo \"$line\" > " + dir + "got\n"));
  ASSERT_TRUE(job.waitFor("SHELL RUNNING"));
  // The module runs on in the keeper's child, the first process of the run.
  const std::string module = readFile("/proc/" + std::to_string(job.pid()) + "/task/" +
                                      std::to_string(job.pid()) + "/children");
  ASSERT_FALSE(module.empty());
  ::kill(std::stoi(module), SIGKILL);
  expectEnd(job, "signal 9",
            "chain_probe: ended by signal 9 (" + std::string(::strsignal(SIGKILL)) + ")");
  job.type("next line\n");
  job.drain(200);
  EXPECT_EQ(readFile(dir + "got"), "") << "the child program read on";
  EXPECT_EQ(job.queuedInput(), "next line\n");
}

// A child program that stops itself stops the run, with the terminal given
// back to whoever started it; continued, it goes on and the run ends.
TEST_F(KeeperTest, ChildProgramThatStopsStopsTheRun) {
  // The child waits for a line after it goes on, so that the run cannot end
  // before its continuation is seen.
  PtyJob job(shellProbe(probe("", false), dir, "kill -STOP $$; echo SHELL BACK; read line\n"));
  ASSERT_EQ(job.report(), "stopped");
  ::kill(-job.pid(), SIGCONT);  // fg
  EXPECT_EQ(job.report(), "continued");
  EXPECT_TRUE(job.waitFor("SHELL BACK"));
  job.type("\n");
  expectEnd(job, "exit 0", "");
}

// A file size limit below the next module's code: the copy fails with a
// run-time error and the fatal report, not a death by the limit's signal.
TEST_F(KeeperTest, FileSizeLimitBelowTheCodeIsARunTimeError) {
  PtyJob job(probe("PROBE.LMD", false), {{RLIMIT_FSIZE, rlimit{64 << 10, RLIM_INFINITY}}});
  expectEnd(job, "exit 0", "");
  EXPECT_NE(job.output().find("Error 51 "), std::string::npos)
      << testing::PrintToString(job.output());
}

// A small stack: the module raises its limit where the hard one allows and
// runs; where it does not, it says so and ends before it takes the terminal.
TEST_F(KeeperTest, SmallStackRunsOrIsRefusedClearly) {
  constexpr rlim_t small = 64 << 10;
  const JobStart start = probe("PROBE.LMD", false);
  {
    PtyJob job(start, {{RLIMIT_STACK, rlimit{small, RLIM_INFINITY}}});
    expectEnd(job, "exit 0", "");
    EXPECT_EQ(logged(readFile(dir + "log"), "image").size(), 2U) << "both modules ran";
  }
  PtyJob job(start, {{RLIMIT_STACK, rlimit{small, small}}});
  EXPECT_EQ(job.report(), "exit 1");
  job.drain(50);
  EXPECT_TRUE(job.restored());
  EXPECT_EQ(job.output(),
            "chain_probe: the stack limit of 64 KB is too small to start: at least "
            "256 KB are needed\r\n");
}

// The stack limit a module's start raised is its own: a child program and a
// module not built on these libraries get the user's limit back.
TEST_F(KeeperTest, ARaisedStackLimitIsNotPassedOn) {
  const rlimit small{64 << 10, RLIM_INFINITY};
  const struct {
    const char* what;
    JobStart start;
  } cases[] = {
      {"a child program", shellProbe(probe("", false), dir, "echo STACK $(ulimit -s)\n")},
      {"a chained module", probe("PROBE.LMD,LIMIT.LMD", false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PtyJob job(c.start, {{RLIMIT_STACK, small}});
    EXPECT_EQ(job.report(), "exit 0");
    job.drain(50);
    EXPECT_NE(job.output().find("STACK 64"), std::string::npos)
        << testing::PrintToString(job.output());
  }
}

// As another user, swaps every private directory that appears in `base` for
// one of its own and marks that it did, until it is killed.
[[noreturn]] void swapPrivateDirectories(const std::string& base) {
  const gid_t nogroup = 65534;
  const uid_t nobody = 65534;
  if (::setgid(nogroup) != 0 || ::setuid(nobody) != 0) ::_exit(1);
  for (int round = 0;; ++round) {
    DIR* entries = ::opendir(base.c_str());
    while (const dirent* entry = entries != nullptr ? ::readdir(entries) : nullptr) {
      const std::string name = entry->d_name;
      if (!name.starts_with(private_files::directoryPrefix)) continue;
      const std::string path = std::string(base).append("/").append(name);
      if (::rename(path.c_str(), (base + "/taken" + std::to_string(round)).c_str()) == 0) {
        ::mkdir(path.c_str(), 0755);
        writeFile(base + "/swapped", name);
      }
    }
    if (entries != nullptr) ::closedir(entries);
  }
}

// Another user owns XDG_RUNTIME_DIR, so may rename what lies in it, and
// races to swap the private directory during the hand-over: the private
// file goes to a base no one else can change, and the probe runs on.
TEST_F(KeeperTest, AnotherUserCannotSwapThePrivateDirectory) {
  if (::geteuid() != 0) GTEST_SKIP() << "racing as another user needs root";
  const std::string shared = dir + "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0711), 0);
  const pid_t racer = ::fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    swapPrivateDirectories(shared);
  }
  // Ended on every way out of the test, a failed assertion's included.
  struct Racer {
    pid_t pid;
    void end() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    ~Racer() { end(); }
  } racing{racer};
  JobStart start = probe("PROBE.LMD", false);
  start.environment.emplace_back("XDG_RUNTIME_DIR", shared);
  {
    PtyJob job(start);
    expectEnd(job, "exit 0", "");
  }
  racing.end();
  EXPECT_EQ(readFile(shared + "/swapped"), "") << "a private directory was swapped";
  const std::vector<std::string> images = logged(readFile(dir + "log"), "image");
  ASSERT_EQ(images.size(), 2U);
  EXPECT_FALSE(images[1].starts_with(shared)) << images[1];
}

}  // namespace
}  // namespace zempral
