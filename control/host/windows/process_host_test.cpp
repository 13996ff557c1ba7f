// SPDX-License-Identifier: MIT
// The shell command on Windows for real: COMSPEC's cmd.exe with the PC's
// command tail, the error numbers of failed starts, and paths with
// characters outside the ANSI code page.
#include "control/host/windows/process_host.hpp"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/chain/private_files.hpp"
#include "control/host/shell_command.hpp"
#include "control/host/windows/handles.hpp"
#include "terminal/windows/wide_text.hpp"

namespace zempral {
namespace {

namespace fs = std::filesystem;

std::string interpreter() {
  const auto comspec = comspecOf(WindowsProcessHost().environment());
  return comspec.value_or("");
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(WindowsProcessHost, TheCommandTailRunsABatchFileThroughTheInterpreter) {
  const fs::path folder = fs::temp_directory_path() /
                          ("windows_process_host_test." + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(folder);
  std::ofstream(folder / "VARNOKI.BAT", std::ios::binary)
      << "@echo off\r\necho ran %0 with [%1]> ran.txt\r\n";
  fs::current_path(folder);
  WindowsProcessHost host;
  ASSERT_FALSE(interpreter().empty()) << "no COMSPEC";
  EXPECT_EQ(host.runChild(interpreter(), shellArguments(commandTail(Text("VARNOKI.BAT")))), 0);
  EXPECT_EQ(contentOf(folder / "ran.txt"), "ran VARNOKI.BAT with []\r\n");
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
}

TEST(WindowsProcessHost, AFailedStartGivesTheErrorNumberOfItsCause) {
  WindowsProcessHost host;
  const std::string folder = fs::temp_directory_path().string();
  const struct {
    std::string program;
    std::uint16_t number;
  } cases[] = {
      {folder + "\\NOCMD.EXE", 53},
      {folder + "\\nodir\\NOCMD.EXE", 76},
  };
  for (const auto& c : cases) {
    const int failure = host.runChild(c.program, {"/C", "VARNOKI.BAT"});
    ASSERT_LT(failure, 0) << c.program;
    EXPECT_EQ(host.errorNumberOf(failure, c.program), c.number) << c.program;
  }
}

// A start that a policy or a scan refuses is given the system's words, which
// the DOS error numbers (75 or 51) do not hold, and its code; the code alone
// where the system has no words for it (Wine has none for the first two).
TEST(WindowsProcessHost, NamesTheCauseOfARefusedStartInTheSystemsWords) {
  constexpr DWORD virusInfected = 225;  // ERROR_VIRUS_INFECTED
  const WindowsProcessHost host;
  for (const DWORD code :
       {DWORD{ERROR_ACCESS_DISABLED_BY_POLICY}, virusInfected, DWORD{ERROR_ACCESS_DENIED}}) {
    const std::string number = "Windows error " + std::to_string(code);
    const std::string words = windows::errorText(code);
    EXPECT_EQ(host.failureText(-static_cast<int>(code)),
              words.empty() ? number : std::string(words).append(" (").append(number).append(")"));
  }
  // The words as a report line takes them: one line, without its full stop.
  const std::string words = windows::errorText(ERROR_ACCESS_DENIED);
  ASSERT_GT(words.size(), 5U);
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
  EXPECT_NE(words.back(), '.') << words;
}

// A folder of the temporary folder whose name no ANSI code page of the
// West holds (Greek and Japanese), removed at the end.
class FolderOutsideTheAnsiCodePage : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              fs::path(L"zempral-\u03A9\u03BC\u03AD\u03B3\u03B1-\u65E5\u672C-" +
                       std::to_wstring(::GetCurrentProcessId()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  [[nodiscard]] std::string utf8(const fs::path& path) const {
    return windows::narrow(path.wstring());
  }

  fs::path folder_;
};

TEST_F(FolderOutsideTheAnsiCodePage, HoldsAnInterpreterThatStartsAndIsNamedInTheEnvironment) {
  std::array<wchar_t, MAX_PATH> self{};
  ASSERT_NE(::GetModuleFileNameW(nullptr, self.data(), self.size()), 0U);
  const fs::path program = folder_ / L"KOMMANDO.EXE";
  ASSERT_TRUE(fs::copy_file(self.data(), program));
  ::SetEnvironmentVariableW(L"COMSPEC_TEST", program.wstring().c_str());
  WindowsProcessHost host;
  const auto environment = host.environment();
  ::SetEnvironmentVariableW(L"COMSPEC_TEST", nullptr);
  EXPECT_NE(std::find(environment.begin(), environment.end(), "COMSPEC_TEST=" + utf8(program)),
            environment.end());
  // The copy of this test lists no test and ends.
  EXPECT_EQ(host.runChild(utf8(program), {"--gtest_filter=-*"}), 0);
}

TEST_F(FolderOutsideTheAnsiCodePage, HoldsThePrivateFilesWhereItIsTheTemporaryFolder) {
  std::array<wchar_t, MAX_PATH> before{};
  const DWORD length = ::GetEnvironmentVariableW(L"TMP", before.data(), before.size());
  ::SetEnvironmentVariableW(L"TMP", folder_.wstring().c_str());
  const private_files::Created made = private_files::create("QX.LMD", 0500);
  if (made.fd >= 0) ::_close(made.fd);
  const fs::path file(windows::wide(made.path));
  const bool there = fs::is_regular_file(file);
  private_files::remove(made.path);
  ::SetEnvironmentVariableW(L"TMP", length > 0 ? before.data() : nullptr);
  ASSERT_GE(made.fd, 0) << "error " << made.error;
  EXPECT_EQ(file.parent_path().parent_path(), folder_);
  EXPECT_TRUE(there);
  EXPECT_FALSE(fs::exists(file.parent_path())) << "the private folder is left behind";
}

}  // namespace
}  // namespace zempral
