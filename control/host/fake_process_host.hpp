// SPDX-License-Identifier: MIT
// A process host for tests: a set environment, child starts recorded and
// answered with a set result, console output kept, and an exit that throws
// ProcessExit instead of ending the test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/host/process_host.hpp"

namespace zempral {

// Which file descriptor `fd` reads, to tell code images apart: its inode
// and the name the system gives it; empty if it is not open.
[[nodiscard]] std::string imageOfDescriptor(int fd);

class FakeProcessHost : public ProcessHost {
 public:
  struct ChildStart {
    std::string program;
    std::vector<std::string> arguments;
  };

  explicit FakeProcessHost(std::vector<std::string> environment = {})
      : environment_(std::move(environment)) {}

  void setEnvironment(std::vector<std::string> environment) {
    environment_ = std::move(environment);
  }
  // The errno that every later child start fails with; 0 for success.
  void failChildStartsWith(int err) { childFailure_ = err; }
  // Runs while a started child "runs".
  void whileChildRuns(std::function<void()> action) { whileChildRuns_ = std::move(action); }

  [[nodiscard]] std::vector<std::string> environment() const override { return environment_; }
  int runChild(const std::string& program, const std::vector<std::string>& arguments) override;
  // Failures are negated errno values, as on POSIX.
  [[nodiscard]] std::uint16_t errorNumberOf(int failure, const std::string& path) const override;
  void writeConsoleText(const std::string& bytes) override { consoleText_ += bytes; }

  // Chain hand-overs: files are opened for real (tests make fixture files),
  // unless a failure is set; an exec is recorded with the code it would run
  // and the state it would pass, and ends the run like exitProcess.
  struct ModuleExec {
    std::string name;
    std::string code;
    std::string state;
    std::string image;  // which file the code descriptor reads (imageOfDescriptor)
  };
  void failOpensWith(int err) { openFailure_ = err; }
  void setAvailableMemory(std::uint64_t bytes) { availableMemory_ = bytes; }
  void failExecsWith(int err) { execFailure_ = err; }
  // The errno that every later exec of a memory file fails with.
  void failMemoryFileExecsWith(int err) { memoryFileExecFailure_ = err; }
  // The words this host gives for a failed exec, as a system that refused
  // the start by policy would.
  void describeExecFailuresAs(std::string text) { execFailureText_ = std::move(text); }
  [[nodiscard]] std::string failureText(int /*failure*/) const override { return execFailureText_; }
  int openForReading(const std::string& path) override;
  [[nodiscard]] std::uint64_t availableMemory() const override { return availableMemory_; }
  int execModule(int code, const std::string& codeFile, const std::string& name,
                 const std::string& state) override;
  [[nodiscard]] const std::vector<std::string>& opened() const noexcept { return opened_; }
  [[nodiscard]] const std::vector<ModuleExec>& execs() const noexcept { return execs_; }
  [[noreturn]] void exitProcess(int code) override;

  [[nodiscard]] const std::vector<ChildStart>& childStarts() const noexcept { return starts_; }
  [[nodiscard]] const std::string& consoleText() const noexcept { return consoleText_; }
  [[nodiscard]] std::optional<int> exitCode() const noexcept { return exitCode_; }

 private:
  std::vector<std::string> environment_;
  int childFailure_ = 0;
  std::function<void()> whileChildRuns_;
  std::vector<ChildStart> starts_;
  std::string consoleText_;
  std::optional<int> exitCode_;
  int openFailure_ = 0;
  std::uint64_t availableMemory_ = 1ULL << 32;
  int execFailure_ = 0;
  int memoryFileExecFailure_ = 0;
  std::string execFailureText_;
  std::vector<std::string> opened_;
  std::vector<ModuleExec> execs_;
};

}  // namespace zempral
