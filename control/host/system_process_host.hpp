// SPDX-License-Identifier: MIT
// The process host of the system the program is built for, with the
// interface of ProcessHost: one class, whose members each platform defines
// (posix/process_host.cpp, windows/process_host.cpp). Their headers say what
// the members do there.
#pragma once

#include "control/host/process_host.hpp"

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
#if defined(_WIN32)
  [[nodiscard]] std::string failureText(int failure) const override;
#endif
};

// Learns ahead of a hand-over what its exec would otherwise look up when it
// comes (on POSIX, which signals are ignored: only they need to be reset,
// and nothing this process does before the exec ignores another) and makes
// the state's memory file, for the next execModule; forgetPreparedExec
// drops both. Where there is nothing to learn, both do nothing.
void prepareExec() noexcept;
void forgetPreparedExec() noexcept;

}  // namespace zempral
