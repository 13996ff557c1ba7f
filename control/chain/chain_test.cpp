// SPDX-License-Identifier: MIT
// chainTo against the fake process host: the name rules, the trappable
// open failures, the fatal refusals after the open, and what a successful
// hand-over would run and pass on. The real exec is in chain_exec_test.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "control/chain/handover.hpp"
#include "control/chain/module_header.hpp"
#include "control/chain/private_file_names.hpp"
#include "control/chain/private_files.hpp"
#include "control/host/fake_process_host.hpp"
#include "control/run/error_report.hpp"
#include "control/run/hosted_module_context.hpp"
#include "control/test_files.hpp"
#include "tests/support/headless.hpp"
#include "tests/support/mount_namespace.hpp"

namespace zempral {
namespace {

const std::string image =
    "\x7F"
    "ELF pretend code";

std::string bareModule(const std::string& code = image) {
  const auto header =
      module::encodeHeader(module::launcherHeader(static_cast<std::uint32_t>(code.size())));
  return std::string(header.begin(), header.end()) + code;
}

TEST(ModuleFileName, CutsTo255ThenAppliesTheDefaultExtension) {
  const std::string a300(300, 'A');
  const std::string dotAt253 = std::string(252, 'A') + ".BC" + std::string(45, 'Z');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"QX.LMD", "QX.LMD"},
      {"KORBU.EXE", "KORBU.EXE"},
      {"qx", "qx.LMD"},
      {"A.B", "A.B"},
      {"ABCDE.", "ABCDE."},
      {"NAME.TOOLONG", "NAME.TOOLONG.LMD"},
      {"DIR.X/FILE", "DIR.X/FILE.LMD"},
      {"DIR.X/ABC", "DIR.X/ABC.LMD"},
      {"DIR\\A.B", "DIR\\A.B"},
      {"X.Y\\ABC", "X.Y\\ABC.LMD"},
      {"", ".LMD"},
      {a300, std::string(255, 'A') + ".LMD"},
      {dotAt253, std::string(252, 'A') + ".BC"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(module::moduleFileName(name), file) << name;
  }
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common.introDone = 1.0F;
    common.commonNumber2 = {1, 2, 0, 255};
    common.commonText1 = Text("Held");
    common.commonText2 = Text(std::string("\0\xFF", 2));
    console.moveCursor(5, 7);
    console.printText(Text("Vorher"));
  }
  void writeFile(const std::string& name, const std::string& bytes) {
    zempral::writeFile(dir + name, bytes);
  }

  // Runs a module, handed `common` as on a chained start, that arms its
  // trap and chains to `name`; the handler records the error and what the
  // module still holds, then ends.
  void chainFromArmedModule(const std::string& name) {
    HostedModuleContext context{console, host, common};
    try {
      context.run([&] {
        context.startProgram();
        context.setErrorHandler([&] {
          trapped = context.errorNumber();
          screenInHandler = console.screen();
          commonInHandler = context.common();
          context.endProgram();
        });
        context.chainTo(Text(name));
      });
    } catch (const ProcessExit&) {
    }
  }

  // Runs `chain` in a fresh module on `caseHost`, with a screen of its own
  // and the trap armed; the error the trap caught, if any.
  std::optional<std::uint16_t> trappedRun(FakeProcessHost& caseHost,
                                          const std::function<void(ModuleContext&)>& chain) {
    HeadlessDisplay caseDisplay;
    Console caseConsole{caseDisplay, keyboard, clock};
    HostedModuleContext context{caseConsole, caseHost, common};
    std::optional<std::uint16_t> caught;
    try {
      context.run([&] {
        context.startProgram();
        context.setErrorHandler([&] {
          caught = context.errorNumber();
          context.endProgram();
        });
        chain(context);
      });
    } catch (const ProcessExit&) {
    }
    return caught;
  }

  ScratchFolder scratch{"chain_test"};
  std::string dir = scratch.path();
  CommonBlock common;
  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  Console console{display, keyboard, clock};
  FakeProcessHost host;
  std::optional<std::uint16_t> trapped;
  std::optional<TextScreen> screenInHandler;
  std::optional<CommonBlock> commonInHandler;
};

TEST_F(ChainTest, OpenFailuresAreTrappedAndLeaveTheModuleAsItWas) {
  writeFile("LOCKED.LMD", bareModule());
  ASSERT_EQ(::mkdir((dir + "SUB.LMD").c_str(), 0755), 0);
  const struct {
    const char* what;
    std::string name;
    int openFailure;
    std::uint16_t error;
    std::string opened;
  } cases[] = {
      {"file not found", dir + "QX", 0, errors::fileNotFound, dir + "QX.LMD"},
      {"directory not found", dir + "NODIR/KORBU.EXE", 0, errors::pathNotFound,
       dir + "NODIR/KORBU.EXE"},
      {"a directory is no module", dir + "SUB.LMD", 0, errors::accessDenied, dir + "SUB.LMD"},
      {"access denied", dir + "LOCKED.LMD", EACCES, errors::accessDenied, dir + "LOCKED.LMD"},
  };
  for (const auto& c : cases) {
    const TextScreen before = console.screen();
    trapped.reset();
    host.failOpensWith(c.openFailure);
    chainFromArmedModule(c.name);
    EXPECT_EQ(trapped, c.error) << c.what;
    EXPECT_EQ(host.opened().back(), c.opened) << c.what;
    EXPECT_EQ(screenInHandler, before) << c.what;
    EXPECT_EQ(commonInHandler, common) << c.what;
    EXPECT_TRUE(host.execs().empty()) << c.what;
    EXPECT_TRUE(host.consoleText().empty()) << c.what;
  }
}

TEST_F(ChainTest, FailuresAfterTheOpenAreFatalEvenWithTheTrapArmed) {
  std::string otherCommon = bareModule();
  otherCommon[16] = 0x59;
  std::string otherRevision = bareModule();
  otherRevision[6] = 'B';
  writeFile("NOMOD.LMD",
            "just text, and more than a module header's worth of it: " + std::string(100, '.'));
  writeFile("OTHERREV.LMD", otherRevision);
  writeFile("OTHERCOM.LMD", otherCommon);
  writeFile("SHORT.LMD", bareModule().substr(0, 128 + image.size() - 1));
  writeFile("GOOD.LMD", bareModule());
  const struct {
    const char* file;
    std::function<void(FakeProcessHost&)> arrange;
    std::uint16_t error;
  } cases[] = {
      {"NOMOD.LMD", [](FakeProcessHost&) {}, errors::notAModule},
      {"OTHERREV.LMD", [](FakeProcessHost&) {}, errors::otherRevision},
      {"OTHERCOM.LMD", [](FakeProcessHost&) {}, errors::commonLayoutDiffers},
      {"GOOD.LMD", [](FakeProcessHost& h) { h.setAvailableMemory(image.size() - 1); },
       errors::moduleTooBig},
      {"SHORT.LMD", [](FakeProcessHost&) {}, errors::illegalCall},
      {"GOOD.LMD", [](FakeProcessHost& h) { h.failExecsWith(ENOEXEC); }, errors::notAModule},
      {"GOOD.LMD", [](FakeProcessHost& h) { h.failExecsWith(ENOMEM); }, errors::outOfMemory},
      {"GOOD.LMD", [](FakeProcessHost& h) { h.failExecsWith(EMFILE); }, errors::tooManyFiles},
  };
  for (const auto& c : cases) {
    HeadlessDisplay caseDisplay;
    Console caseConsole{caseDisplay, keyboard, clock};
    FakeProcessHost caseHost;
    c.arrange(caseHost);
    HostedModuleContext caseContext{caseConsole, caseHost, common};
    bool handlerRan = false;
    std::uint32_t line = 0;
    try {
      caseContext.run([&] {
        caseContext.startProgram();
        caseContext.setErrorHandler([&] { handlerRan = true; });
        line = CallSite::current().line() + 1;
        caseContext.chainTo(Text(dir + c.file));
      });
    } catch (const ProcessExit&) {
    }
    EXPECT_FALSE(handlerRan) << c.file << " " << c.error;
    EXPECT_EQ(caseHost.consoleText(), errorReport(c.error, line) + "\n") << c.file;
    EXPECT_TRUE(caseHost.execs().empty()) << c.file;
    EXPECT_TRUE(caseDisplay.restored()) << c.file;
  }
}

// A start of the next module that the system refuses (by policy, or a scan)
// is named in the host's words on a line after the report, which alone
// says only "access denied"; a later hand-over does not repeat it.
TEST_F(ChainTest, ARefusedStartIsNamedInTheHostsWordsAfterTheReport) {
  writeFile("GOOD.LMD", bareModule());
  const std::string policy = "This program is blocked by group policy (Windows error 1260)";
  for (const bool described : {true, false}) {
    HeadlessDisplay caseDisplay;
    Console caseConsole{caseDisplay, keyboard, clock};
    FakeProcessHost caseHost;
    caseHost.failExecsWith(EACCES);
    if (described) caseHost.describeExecFailuresAs(policy);
    HostedModuleContext caseContext{caseConsole, caseHost, common};
    std::uint32_t line = 0;
    try {
      caseContext.run([&] {
        caseContext.startProgram();
        line = CallSite::current().line() + 1;
        caseContext.chainTo(Text(dir + "GOOD.LMD"));
      });
    } catch (const ProcessExit&) {
    }
    const std::string cause = described ? dir + "GOOD.LMD: not started: " + policy + "\n" : "";
    EXPECT_EQ(caseHost.consoleText(), errorReport(errors::accessDenied, line) + "\n" + cause);
  }
}

// A socket bound at `path`; the descriptor, or -1.
int boundSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  path.copy(address.sun_path, path.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

// What the hand-over makes of every kind of file that may lie under a
// module's name; nothing waits, and nothing of a refused file is copied.
TEST_F(ChainTest, EachKindOfFileGivesItsErrorWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir + "FIFO.LMD").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/null", (dir + "DEVICE.LMD").c_str()), 0);
  const int socket = boundSocket(dir + "SOCKET.LMD");
  module::Header huge = module::launcherHeader(0x7FFFFF00U);
  const auto hugeHeader = module::encodeHeader(huge);
  writeFile("ANNOUNCES.LMD", std::string(hugeHeader.begin(), hugeHeader.end()) + image);
  writeFile("SPARSE.LMD", std::string(hugeHeader.begin(), hugeHeader.end()));
  ASSERT_EQ(::truncate((dir + "SPARSE.LMD").c_str(),
                       static_cast<off_t>(module::headerSize + huge.imageLength)),
            0);
  writeFile("SHORT.LMD", bareModule().substr(0, 100));
  const struct {
    const char* file;
    std::uint16_t error;
    bool trappable;
  } cases[] = {
      {"FIFO.LMD", errors::accessDenied, true},
      {"DEVICE.LMD", errors::accessDenied, true},
      {"SOCKET.LMD", errors::accessDenied, socket >= 0},
      {"ANNOUNCES.LMD", errors::illegalCall, false},  // the file ends before the announced image
      {"SPARSE.LMD", errors::notAModule, false},      // 2 GB of nothing where the code should be
      {"SHORT.LMD", errors::notAModule, false},
  };
  ::alarm(20);  // a wait for ever ends the test instead
  for (const auto& c : cases) {
    if (std::string_view(c.file) == "SOCKET.LMD" && socket < 0) continue;
    FakeProcessHost caseHost;
    const auto caught =
        trappedRun(caseHost, [&](ModuleContext& context) { context.chainTo(Text(dir + c.file)); });
    if (c.trappable) {
      EXPECT_EQ(caught, c.error) << c.file;
    } else {
      EXPECT_FALSE(caught.has_value()) << c.file;
      EXPECT_TRUE(caseHost.consoleText().starts_with("Error" + reportNumber(c.error)))
          << c.file << ": " << caseHost.consoleText();
    }
    EXPECT_TRUE(caseHost.execs().empty()) << c.file;
  }
  ::alarm(0);
  if (socket >= 0) ::close(socket);
}

TEST_F(ChainTest, HandsOverTheCheckedCodeAndTheWholeProcessState) {
  const std::string code = image + std::string("\0\1\2", 3);
  writeFile("BARE.LMD", bareModule(code));
  writeFile("KORBU.EXE", module::exeLayoutPrefix(static_cast<std::uint32_t>(code.size())) + code);
  for (const std::string file : {"BARE.LMD", "KORBU.EXE"}) {
    FakeProcessHost caseHost;
    HostedModuleContext caseContext{console, caseHost, common};
    caseContext.setTerminalHandOver([] { return std::string("terminal\0bytes", 14); });
    try {
      caseContext.run([&] {
        caseContext.startProgram();
        caseContext.setErrorHandler([] {});
        caseContext.chainTo(Text(dir + file));
      });
    } catch (const ProcessExit&) {
    }
    ASSERT_EQ(caseHost.execs().size(), 1U) << file << caseHost.consoleText();
    const auto& exec = caseHost.execs()[0];
    EXPECT_EQ(exec.name, dir + file);
    EXPECT_EQ(exec.code, code) << file;
    const auto state = decodeProcessState(exec.state);
    ASSERT_TRUE(state.has_value()) << file;
    EXPECT_TRUE(state->chainedStart);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(state->common.introDone), 0x3F800000U);
    EXPECT_EQ(state->common, common);
    EXPECT_EQ(state->screen, console.screen().state());
    EXPECT_EQ(state->terminal, std::string("terminal\0bytes", 14));
    ASSERT_TRUE(display.shown().has_value()) << file;
    EXPECT_EQ(display.shown()->state(), state->screen)
        << "the display shows exactly the screen the next module is handed";
  }
}

// Sets an environment variable for as long as it lives, then puts back
// what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The descriptors open in this process, each with the file it reads.
std::map<int, std::string> openDescriptors() {
  std::map<int, std::string> open;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return open;
  while (const dirent* entry = ::readdir(listing)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd != ::dirfd(listing)) open[fd] = imageOfDescriptor(fd);
  }
  ::closedir(listing);
  return open;
}

// Whether `file` is a memory file made ahead for the process state.
bool isStateFile(const std::string& file) {
  return file.find("zempral-handover") != std::string::npos;
}

// The file of the one descriptor in `after` that `before` lacks, other than
// a state's, or "".
std::string newDescriptorImage(const std::map<int, std::string>& before,
                               const std::map<int, std::string>& after) {
  std::string file;
  int added = 0;
  for (const auto& [fd, reached] : after) {
    if (!before.contains(fd) && !isStateFile(reached)) {
      file = reached;
      ++added;
    }
  }
  return added == 1 ? file : "";
}

// A hand-over prepared during the pause and what happens to the file before
// chainTo: chainTo opens and judges the file as it finds it, runs the
// prepared image only when it was loaded from that very file, and raises
// the error the file gives now.
TEST_F(ChainTest, APreparedHandOverRunsOnlyForTheVeryFileItWasMadeFrom) {
  const std::string first = image + "first";
  const std::string second = image + "second";
  std::string otherCommon = bareModule(second);
  otherCommon[16] = 0x59;
  enum class Outcome { preparedRuns, freshRuns, trappedAtOpen, fatal };
  const struct {
    const char* what;
    std::function<void(const std::string&)> meanwhile;  // on the file, after preparing
    Outcome outcome;
    std::string code;
    std::uint16_t error;
  } cases[] = {
      {"unchanged", [](const std::string&) {}, Outcome::preparedRuns, first, 0},
      {"replaced by another module",
       [&](const std::string& path) {
         zempral::writeFile(path + ".new", bareModule(second));
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       Outcome::freshRuns, second, 0},
      {"rewritten in place, longer",
       [&](const std::string& path) { zempral::writeFile(path, bareModule(second)); },
       Outcome::freshRuns, second, 0},
      {"removed", [](const std::string& path) { ::unlink(path.c_str()); }, Outcome::trappedAtOpen,
       "", errors::fileNotFound},
      {"replaced by a module of another common block",
       [&](const std::string& path) { zempral::writeFile(path, otherCommon); }, Outcome::fatal, "",
       errors::commonLayoutDiffers},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "QX.LMD";
    writeFile("QX.LMD", bareModule(first));
    FakeProcessHost caseHost;
    std::string preparedImage;
    const auto caught = trappedRun(caseHost, [&](ModuleContext& context) {
      const auto before = openDescriptors();
      context.prepareChainTo(path);
      preparedImage = newDescriptorImage(before, openDescriptors());
      c.meanwhile(path);
      context.chainTo(Text(path));
    });
    EXPECT_NE(preparedImage, "") << c.what << ": the image is held as one descriptor";
    const bool runs = c.outcome == Outcome::preparedRuns || c.outcome == Outcome::freshRuns;
    ASSERT_EQ(caseHost.execs().size(), runs ? 1U : 0U) << c.what << caseHost.consoleText();
    if (runs) {
      EXPECT_EQ(caseHost.execs()[0].code, c.code) << c.what;
      EXPECT_EQ(caseHost.execs()[0].image == preparedImage, c.outcome == Outcome::preparedRuns)
          << c.what;
    }
    EXPECT_EQ(caught, c.outcome == Outcome::trappedAtOpen ? std::optional(c.error) : std::nullopt)
        << c.what;
    if (c.outcome == Outcome::fatal) {
      EXPECT_TRUE(caseHost.consoleText().starts_with("Error" + reportNumber(c.error)))
          << c.what << ": " << caseHost.consoleText();
    }
  }
}

// A preparation that fails changes nothing: chainTo meets the failure
// itself and raises it as it always does, trappable or fatal.
TEST_F(ChainTest, APreparationThatFailsLeavesTheErrorToChainTo) {
  std::string otherRevision = bareModule();
  otherRevision[6] = 'B';
  writeFile("OTHERREV.LMD", otherRevision);
  const struct {
    const char* what;
    std::string file;
    std::function<void()> meanwhile;  // after preparing
    std::optional<std::uint16_t> trappedError;
    std::optional<std::uint16_t> fatalError;
    bool runs;
  } cases[] = {
      {"absent", "ABSENT.LMD", [] {}, errors::fileNotFound, std::nullopt, false},
      {"absent, then made", "LATE.LMD", [&] { writeFile("LATE.LMD", bareModule()); }, std::nullopt,
       std::nullopt, true},
      {"of another revision", "OTHERREV.LMD", [] {}, std::nullopt, errors::otherRevision, false},
  };
  for (const auto& c : cases) {
    FakeProcessHost caseHost;
    std::map<int, std::string> before;
    std::map<int, std::string> afterPreparing;
    const auto caught = trappedRun(caseHost, [&](ModuleContext& context) {
      before = openDescriptors();
      context.prepareChainTo(dir + c.file);
      afterPreparing = openDescriptors();
      c.meanwhile();
      context.chainTo(Text(dir + c.file));
    });
    EXPECT_EQ(afterPreparing, before) << c.what << ": nothing is held";
    EXPECT_EQ(caught, c.trappedError) << c.what;
    EXPECT_EQ(caseHost.execs().size(), c.runs ? 1U : 0U) << c.what;
    if (c.fatalError) {
      EXPECT_TRUE(caseHost.consoleText().starts_with("Error" + reportNumber(*c.fatalError)))
          << c.what << ": " << caseHost.consoleText();
    }
  }
}

// What a prepared hand-over holds goes when the chain does not happen:
// after a trapped error, at the end of the program, and when another
// hand-over is prepared in its place; its private file too, where the
// image goes into one.
TEST_F(ChainTest, APreparedHandOverIsReleasedWhenItsChainDoesNotHappen) {
  writeFile("QX.LMD", bareModule());
  writeFile("KORBU.LMD", bareModule());
  const std::string privateBase = dir + "private";
  ASSERT_EQ(::mkdir(privateBase.c_str(), 0700), 0);
  // Private files, where they serve, go under TMPDIR when XDG_RUNTIME_DIR
  // is no usable directory.
  const ScopedVariable runtime("XDG_RUNTIME_DIR", "not/a/directory");
  const ScopedVariable tmpdir("TMPDIR", privateBase);
  const auto privateFiles = [&] { return entriesOf(privateBase).size() - 2; };
  std::size_t privateWhenReplaced = 0;
  const auto before = openDescriptors();
  std::map<int, std::string> afterTrap;
  std::size_t heldWhenReplaced = 0;
  std::size_t statesWhenReplaced = 0;
  HostedModuleContext context{console, host, common};
  try {
    context.run([&] {
      context.startProgram();
      context.setErrorHandler([&] {
        afterTrap = openDescriptors();
        context.prepareChainTo(dir + "QX.LMD");
        context.prepareChainTo(dir + "KORBU.LMD");
        for (const auto& [fd, file] : openDescriptors()) {
          ++(isStateFile(file) ? statesWhenReplaced : heldWhenReplaced);
        }
        privateWhenReplaced = privateFiles();
        context.endProgram();
      });
      context.prepareChainTo(dir + "QX.LMD");
      context.chainTo(Text(dir + "MISSING.LMD"));
    });
  } catch (const ProcessExit&) {
  }
  EXPECT_EQ(afterTrap, before) << "released when the trap leads back";
  EXPECT_EQ(heldWhenReplaced, before.size() + 1) << "one image held, the later one";
  EXPECT_LE(statesWhenReplaced, 1U) << "and at most one state file with it";
  EXPECT_EQ(openDescriptors(), before) << "released at the end of the program";
  EXPECT_TRUE(host.execs().empty());
  EXPECT_LE(privateWhenReplaced, 1U);
  if (!private_files::memoryFilesInThisBuild()) {
    EXPECT_EQ(privateWhenReplaced, 1U) << "the later image, in its private file";
  }
  EXPECT_EQ(privateFiles(), 0U) << "no private file left behind";
}

// A system that refuses to run a memory file only at its exec (a security
// policy) gets the same code from a private file, which the next module is
// handed to remove; an exec refused for another cause is not tried again.
TEST_F(ChainTest, AMemoryFileRefusedAtItsExecRunsFromAPrivateFile) {
  writeFile("GOOD.LMD", bareModule());
  const std::string privateBase = dir + "private";
  ASSERT_EQ(::mkdir(privateBase.c_str(), 0700), 0);
  const ScopedVariable runtime("XDG_RUNTIME_DIR", privateBase);
  for (const int refusal : {EACCES, EPERM}) {
    FakeProcessHost caseHost;
    caseHost.failMemoryFileExecsWith(refusal);
    const auto caught = trappedRun(
        caseHost, [&](ModuleContext& context) { context.chainTo(Text(dir + "GOOD.LMD")); });
    EXPECT_FALSE(caught.has_value()) << refusal;
    ASSERT_EQ(caseHost.execs().size(), 1U) << refusal << ": " << caseHost.consoleText();
    EXPECT_EQ(caseHost.execs()[0].code, image);
    const auto state = decodeProcessState(caseHost.execs()[0].state);
    ASSERT_TRUE(state.has_value());
    const std::string_view directory = private_files::parentOf(state->imageFile, "/");
    EXPECT_EQ(private_files::parentOf(directory, "/"), privateBase) << state->imageFile;
    EXPECT_EQ(entriesOf(privateBase).size(), 2U) << "a private file left behind";
  }
  if (private_files::memoryFilesInThisBuild()) {
    FakeProcessHost caseHost;
    caseHost.failMemoryFileExecsWith(ENOEXEC);
    const auto caught = trappedRun(
        caseHost, [&](ModuleContext& context) { context.chainTo(Text(dir + "GOOD.LMD")); });
    EXPECT_FALSE(caught.has_value());
    EXPECT_TRUE(caseHost.execs().empty());
    EXPECT_TRUE(caseHost.consoleText().starts_with("Error" + reportNumber(errors::notAModule)))
        << caseHost.consoleText();
    EXPECT_EQ(entriesOf(privateBase).size(), 2U) << "no private file for a module that cannot run";
  }
}

// Where the code can run from no private folder either (each one mounted
// noexec), the hand-over ends with the fatal report and a line that says
// why, naming each folder tried.
TEST_F(ChainTest, NoFolderToRunFromEndsWithTheCause) {
  if (!testing_support::enterOwnMountNamespace()) GTEST_SKIP() << "no mount namespace of its own";
  writeFile("GOOD.LMD", bareModule());
  const std::string privateBase = dir + "private";
  ASSERT_EQ(::mkdir(privateBase.c_str(), 0700), 0);
  const ScopedVariable runtime("XDG_RUNTIME_DIR", privateBase);
  const ScopedVariable temporary("TMPDIR", "/tmp");
  const testing_support::NoexecFolder tmpNoexec("/tmp");
  const testing_support::NoexecFolder privateNoexec(privateBase);
  ASSERT_TRUE(tmpNoexec.noexec() && privateNoexec.noexec());
  FakeProcessHost caseHost;
  caseHost.failMemoryFileExecsWith(EACCES);
  const auto caught = trappedRun(
      caseHost, [&](ModuleContext& context) { context.chainTo(Text(dir + "GOOD.LMD")); });
  EXPECT_FALSE(caught.has_value()) << "fatal: the trap is off once the file is open";
  EXPECT_TRUE(caseHost.execs().empty());
  const std::string& text = caseHost.consoleText();
  EXPECT_TRUE(text.starts_with("Error" + reportNumber(errors::accessDenied))) << text;
  EXPECT_TRUE(text.ends_with("\n" + dir + "GOOD.LMD: no folder to run it from (" + privateBase +
                             " mounted noexec, /tmp mounted noexec)\n"))
      << text;
}

}  // namespace
}  // namespace zempral
