// The process host of a POSIX system: the process's own environment, child
// programs started with fork and exec in a clean process, output to
// standard output and exit.
#pragma once

#include "control/process_host.hpp"

namespace zempral {

class PosixProcessHost : public ProcessHost {
 public:
  [[nodiscard]] std::vector<std::string> environment() const override;
  // The child starts in a clean process (CleanProcessForExec: every signal
  // at its default action, none blocked, no descriptor of this process but
  // the standard three); the host ignores the interrupt and quit signals
  // until the child has ended. A failed start (exec included) returns its
  // errno.
  int runChild(const std::string& program, const std::vector<std::string>& arguments) override;
  // By the error table; a missing directory in `path` gives 76.
  [[nodiscard]] std::uint16_t errorNumberOf(int failure, const std::string& path) const override;
  void writeConsoleText(const std::string& bytes) override;
  // The chain hand-over (posix_chain.cpp).
  int openForReading(const std::string& path) override;
  [[nodiscard]] std::uint64_t availableMemory() const override;
  int execModule(int code, const std::string& codeFile, const std::string& name,
                 const std::string& state) override;
  [[noreturn]] void exitProcess(int code) override;
};

}  // namespace zempral
