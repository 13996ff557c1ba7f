// The process host of the system the program is built for, with the
// interface of ProcessHost: one class, whose members each platform defines
// (posix_process_host.cpp and posix_chain.cpp; windows_process_host.cpp and
// windows_chain.cpp). Their headers say what the members do there.
#pragma once

#include "control/process_host.hpp"

namespace zempral {

class SystemProcessHost : public ProcessHost {
 public:
  [[nodiscard]] std::vector<std::string> environment() const override;
  int runChild(const std::string& program, const std::vector<std::string>& arguments) override;
  [[nodiscard]] std::uint16_t errorNumberOf(int failure, const std::string& path) const override;
  void writeConsoleText(const std::string& bytes) override;
  int openForReading(const std::string& path) override;
  [[nodiscard]] std::uint64_t availableMemory() const override;
  int execModule(int code, const std::string& codeFile, const std::string& name,
                 const std::string& state) override;
  [[noreturn]] void exitProcess(int code) override;
};

}  // namespace zempral
