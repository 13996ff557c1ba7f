// The process host of Windows: the process's own environment, child
// programs started with CreateProcess on the same console, output to the
// console, and the chain hand-over as a new process on the same console
// (windows_chain.cpp). Failure codes are Windows error codes.
#pragma once

#include "control/process_host.hpp"

namespace zempral {

class WindowsProcessHost : public ProcessHost {
 public:
  // Names in capitals: Windows treats them without case.
  [[nodiscard]] std::vector<std::string> environment() const override;
  // The command line is the program's name in quotes, a blank and the
  // arguments joined by blanks, as the PC's command tail: "/C VARNOKI.BAT"
  // reaches cmd.exe as typed. Ctrl+C and Ctrl+Break go to the child while
  // it runs; this process outlives them.
  int runChild(const std::string& program, const std::vector<std::string>& arguments) override;
  // By the error table of Windows error codes.
  [[nodiscard]] std::uint16_t errorNumberOf(int failure, const std::string& path) const override;
  void writeConsoleText(const std::string& bytes) override;
  int openForReading(const std::string& path) override;
  [[nodiscard]] std::uint64_t availableMemory() const override;
  // Starts the private file `codeFile` as the next module on this console,
  // in the keeper's job, with `state` in an inherited file mapping that the
  // hand-over variable names, tells the keeper, and ends this process
  // without any clean-up of its own: the next module goes on with the
  // console as it is. Returns only when the start failed: its error code.
  int execModule(int code, const std::string& codeFile, const std::string& name,
                 const std::string& state) override;
  [[noreturn]] void exitProcess(int code) override;
};

}  // namespace zempral
