// SPDX-License-Identifier: MIT
// The hand-over on Windows for real: the probe, started fresh, leaves a
// keeper behind and chains to itself packed as a module file.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/chain/module_header.hpp"
#include "control/host/windows/handles.hpp"

namespace zempral {
namespace {

namespace fs = std::filesystem;

// Runs the probe as a real process and judges it from outside, by its exit code, its log, its
// captured output and what stays in its temporary folder. SetUp() packs the probe as PROBE.LMD in
// a folder made for the test; start() gives the probe its orders through the environment, and
// finish() waits for its end before it collects a Run. A file that cannot be opened reads as an
// empty string here, so a missing log and an empty one look the same to the tests.
std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class WindowsChain : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep runs at the same time apart; whatever an earlier
    // process with the same id left there is cleared first.
    folder_ = fs::temp_directory_path() / (std::string("windows_chain.") + test->name() + "." +
                                           std::to_string(::GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "temp");
    const std::string image = contentOf(PROBE_PATH);
    // A module file is the encoded header, which is given the size of the image, followed directly
    // by the image itself.
    const auto header =
        module::encodeHeader(module::launcherHeader(static_cast<std::uint32_t>(image.size())));
    std::ofstream(folder_ / "PROBE.LMD", std::ios::binary)
        << std::string(header.begin(), header.end()) << image;
  }
  void TearDown() override { fs::remove_all(folder_); }

  struct Run {
    DWORD exitCode = 0;
    std::string log;
    std::string output;  // standard output and error
  };

  // Starts the probe in the test's folder, chaining to `next`.
  windows::OwnedHandle start(const std::string& next, const std::string& end) {
    const fs::path output = folder_ / "output.txt";
    // CreateProcessA gets no environment block below, so the child takes a copy of this process's
    // variables: they must be set before it starts.
    windows::setVariable("PROBE_NEXT", next);
    windows::setVariable("PROBE_END", end);
    windows::setVariable("PROBE_LOG", (folder_ / "log.txt").string());
    // Both variables name the folder that leftInTemporaryFolder() searches, so that a private copy
    // left behind shows up there.
    windows::setVariable("TMP", (folder_ / "temp").string());
    windows::setVariable("TEMP", (folder_ / "temp").string());
    // The TRUE makes the handle inheritable; together with the TRUE passed to CreateProcessA it
    // lets the child write to the file.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    windows::OwnedHandle file(::CreateFileA(output.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                            &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                            nullptr));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = file.get();
    startup.hStdError = file.get();
    PROCESS_INFORMATION info{};
    // CreateProcessA takes the command line as a writable buffer, hence a string of its own rather
    // than a literal.
    std::string commandLine = windows::quoted(PROBE_PATH);
    const std::string cwd = folder_.string();
    EXPECT_TRUE(::CreateProcessA(PROBE_PATH, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 cwd.c_str(), &startup, &info));
    windows::OwnedHandle thread(info.hThread);
    return windows::OwnedHandle(info.hProcess);
  }

  // Waits for the probe's end.
  Run finish(const windows::OwnedHandle& process) {
    const fs::path output = folder_ / "output.txt";
    Run result;
    ::WaitForSingleObject(process.get(), INFINITE);
    ::GetExitCodeProcess(process.get(), &result.exitCode);
    // The process waited for is the keeper, which ends with the chained module's exit code, so the
    // module has written its log by now.
    result.log = contentOf(folder_ / "log.txt");
    result.output = contentOf(output);
    return result;
  }

  // Runs the probe in the test's folder, chaining to `next`.
  Run run(const std::string& next, const std::string& end) { return finish(start(next, end)); }

  // Directories are listed as well as files, so a private directory that was emptied but not
  // removed also counts as left behind.
  [[nodiscard]] std::string leftInTemporaryFolder() const {
    std::string left;
    for (const auto& entry : fs::recursive_directory_iterator(folder_ / "temp")) {
      left += entry.path().string() + " ";
    }
    return left;
  }

  fs::path folder_;
};

TEST_F(WindowsChain, TheNextModuleGetsTheCommonBlockAndTheKeeperItsExitCode) {
  const Run run = this->run("PROBE.LMD", "7");
  // The values are those the probe's fresh() stored: std::to_string prints 1.0F with six decimals,
  // and the bytes 01 02 FE FF appear as 0102feff.
  EXPECT_EQ(run.log, "chained 1.000000 0102feff erste zweite variable gone keeper adopted\n");
  EXPECT_EQ(run.exitCode, 7U);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(leftInTemporaryFolder(), "");
}

TEST_F(WindowsChain, ACrashOfTheLastModuleIsNamedByTheKeeper) {
  const Run run = this->run("PROBE.LMD", "crash");
  // The keeper ends with the module's own exception code, here from the probe's write through a
  // null pointer.
  EXPECT_EQ(run.exitCode, 0xC0000005U);
  EXPECT_NE(run.output.find("PROBE.LMD: ended by exception 0xC0000005 (access violation)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(leftInTemporaryFolder(), "");
}

// The console closed (or the user logging off, or the system shutting down)
// while the chained module runs from its private copy: the system calls the
// keeper's console handler on a thread of its own, as it does here.
TEST_F(WindowsChain, AConsoleThatGoesAwayEndsTheRunWithoutLeavingItsPrivateCopy) {
  for (const DWORD event :
       {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    // The probe appends to its log, and the loop below takes any content as the sign that the
    // module runs; the log of the previous event would end the wait too early.
    fs::remove(folder_ / "log.txt");
    const windows::OwnedHandle keeper = start("PROBE.LMD", "wait");
    // At most 500 waits of 20 ms, about ten seconds.
    for (int tries = 0; tries < 500 && contentOf(folder_ / "log.txt").empty(); ++tries) {
      ::Sleep(20);
    }
    ASSERT_NE(contentOf(folder_ / "log.txt"), "") << "the module did not start";
    // Without a copy seen now, the check for an empty folder at the end would prove nothing.
    EXPECT_NE(leftInTemporaryFolder(), "") << "the module runs from no private copy";
    // The address is looked up in this process but used in the keeper, which works because Windows
    // maps this system library at the same address in processes of the same architecture.
    const auto handlers = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    ASSERT_NE(handlers, nullptr);
    // The routine takes the event as its thread's parameter.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    void* parameter = reinterpret_cast<void*>(std::uintptr_t{event});
    const windows::OwnedHandle thread(
        ::CreateRemoteThread(keeper.get(), nullptr, 0, handlers, parameter, 0, nullptr));
    ASSERT_TRUE(thread);
    // The wait is limited to ten seconds, so that a keeper that ignores the event fails the test
    // instead of hanging it.
    ASSERT_EQ(::WaitForSingleObject(keeper.get(), 10000), WAIT_OBJECT_0) << event;
    EXPECT_EQ(leftInTemporaryFolder(), "") << event;
  }
}

TEST_F(WindowsChain, FailuresToOpenAreTrappedWithTheirErrorNumbers) {
  std::ofstream(folder_ / "LOCKED.LMD") << "in use";
  // Share mode 0 keeps others from opening the file while this handle is open, so `lock` has to
  // live until the loop is done.
  const windows::OwnedHandle lock(::CreateFileA((folder_ / "LOCKED.LMD").string().c_str(),
                                                GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
  fs::create_directory(folder_ / "FOLDER.LMD");
  // The cases expect 53 for a file missing from an existing folder, 76 when the folder itself is
  // missing, and 75 for a name that exists but cannot be opened as a module file: a folder, a
  // device or a locked file.
  const struct {
    std::string name;
    std::string log;
  } cases[] = {
      {"MISSING.LMD", "trapped 53\n"}, {"nodir\\MISSING.LMD", "trapped 76\n"},
      {"FOLDER.LMD", "trapped 75\n"},  {"NUL", "trapped 75\n"},
      {"LOCKED.LMD", "trapped 75\n"},
  };
  for (const auto& c : cases) {
    fs::remove(folder_ / "log.txt");
    const Run run = this->run(c.name, "0");
    EXPECT_EQ(run.log, c.log) << c.name;
    EXPECT_EQ(run.exitCode, 0U) << c.name;
  }
}

TEST_F(WindowsChain, AFileThatIsNoModuleIsFatal) {
  std::ofstream(folder_ / "TEXT.LMD") << "no module at all";
  const Run run = this->run("TEXT.LMD", "0");
  // The probe's error handler would have logged "trapped" and a number; an empty log shows that
  // this error never reached it.
  EXPECT_EQ(run.log, "");
  EXPECT_NE(run.output.find("Error 206 "), std::string::npos) << run.output;
  EXPECT_EQ(run.exitCode, 0U);
}

}  // namespace
}  // namespace zempral
