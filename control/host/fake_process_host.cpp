// SPDX-License-Identifier: MIT
#include "control/host/fake_process_host.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

#include "control/chain/module_file.hpp"
#include "control/host/os_errors.hpp"

namespace zempral {

// Plays the part of the system for process calls, answering from values a test has set. A child
// start or an opened path is noted even when the set failure is returned, but an exec is noted
// only once it is past its failure checks. Failures are set as positive errno values and returned
// negated, and errorNumberOf turns the sign back. A successful exec and an exit both end in a
// thrown ProcessExit, so control does not return to their caller.
int FakeProcessHost::runChild(const std::string& program,
                              const std::vector<std::string>& arguments) {
  starts_.push_back({program, arguments});
  if (childFailure_ != 0) return -childFailure_;
  if (whileChildRuns_) whileChildRuns_();
  return 0;
}

std::uint16_t FakeProcessHost::errorNumberOf(int failure, const std::string& path) const {
  return errorNumberForPathErrno(-failure, path);
}

std::string imageOfDescriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // If readlink fails, the inode and the space still come back, with no name after them.
  return std::to_string(info.st_ino) + " " +
         std::string(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

int FakeProcessHost::openForReading(const std::string& path) {
  opened_.push_back(path);
  return openFailure_ != 0 ? -openFailure_ : openModuleFile(path);
}

int FakeProcessHost::execModule(int code, const std::string& codeFile, const std::string& name,
                                const std::string& state) {
  if (execFailure_ != 0) return -execFailure_;
  // An empty codeFile is taken to mean a memory file; with a path given, this failure does not
  // apply.
  if (memoryFileExecFailure_ != 0 && codeFile.empty()) return -memoryFileExecFailure_;
  std::string bytes;
  std::array<char, 4096> buffer{};
  for (off_t at = 0;;) {
    // pread takes its own offset, so the descriptor's position does not move. 5000 bytes come as
    // 4096 and then 904, and the next read gives 0.
    const ssize_t n = ::pread(code, buffer.data(), buffer.size(), at);
    if (n <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  execs_.push_back({name, bytes, state, imageOfDescriptor(code)});
  throw ProcessExit{0};
}

void FakeProcessHost::exitProcess(int code) {
  exitCode_ = code;
  throw ProcessExit{code};
}

}  // namespace zempral
