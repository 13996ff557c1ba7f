// The shell command on Windows for real: COMSPEC's cmd.exe with the PC's
// command tail, and the error numbers of failed starts.
#include "control/windows_process_host.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/shell_command.hpp"

namespace zempral {
namespace {

namespace fs = std::filesystem;

// Starts real child processes through the host and judges them by what they leave behind: a file
// written by a batch file, or a failure code turned into an error number. The interpreter's path
// comes from the host's own environment list, and is an empty string when that names none.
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
  // The batch file and ran.txt are both given without a folder, so they are looked up in the
  // current one.
  fs::current_path(folder);
  WindowsProcessHost host;
  ASSERT_FALSE(interpreter().empty()) << "no COMSPEC";
  // runChild gives 0 for any child that started, whatever its exit code, so only ran.txt proves
  // that the batch file ran.
  EXPECT_EQ(host.runChild(interpreter(), shellArguments(commandTail(Text("VARNOKI.BAT")))), 0);
  EXPECT_EQ(contentOf(folder / "ran.txt"), "ran VARNOKI.BAT with []\r\n");
  // Windows does not remove a folder that is a process's current one, so the test steps out first.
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
    // The failure is the negated Windows error code, which errorNumberOf negates back before its
    // lookup.
    const int failure = host.runChild(c.program, {"/C", "VARNOKI.BAT"});
    ASSERT_NE(failure, 0) << c.program;
    EXPECT_EQ(host.errorNumberOf(failure, c.program), c.number) << c.program;
  }
}

}  // namespace
}  // namespace zempral
