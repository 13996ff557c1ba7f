// SPDX-License-Identifier: MIT
// What program control needs from the operating system: the environment, a
// child program, file opening, the hand-over to the next module and the end
// of the process. The POSIX and the Windows host do it for real; tests use a
// fake.
//
// Every call that can fail returns one status: a non-negative value for
// success (0, or the descriptor it opened) and, for a failure, the host's
// error code negated (-errno on POSIX, minus the Windows error code on
// Windows). errorNumberOf takes such a status as it came.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zempral {

// Ends the run of a module: thrown by a host whose exitProcess does not end
// the process (the test host), and caught by whoever started the module.
struct ProcessExit {
  int code = 0;
};

class ProcessHost {
 public:
  virtual ~ProcessHost() = default;

  // The process's environment entries, "NAME=value", in order.
  [[nodiscard]] virtual std::vector<std::string> environment() const = 0;

  // Starts `program` with `arguments` (without the program name), with the
  // process's environment, and waits for it to end; the terminal's interrupt
  // and quit signals go to the child meanwhile. Returns 0 when the child was
  // started, else the negative status of the failed start. The exit code is
  // not kept.
  virtual int runChild(const std::string& program, const std::vector<std::string>& arguments) = 0;

  // The run-time error for `failure`, the negative status that runChild or
  // openForReading of this host gave for `path`.
  [[nodiscard]] virtual std::uint16_t errorNumberOf(int failure, const std::string& path) const = 0;

  // Writes `bytes` to the process's console output (the terminal) as they
  // are, unbuffered; for a message after the console has been restored.
  virtual void writeConsoleText(const std::string& bytes) = 0;

  // Opens `path` for reading, closed on exec: the descriptor, or the negative
  // status of the failure.
  virtual int openForReading(const std::string& path) = 0;

  // The bytes of memory that the code of a chained module can take.
  [[nodiscard]] virtual std::uint64_t availableMemory() const = 0;

  // Hands the process over to the next module: replaces the process image
  // with the code in descriptor `code` (a sealed memory file, or the private
  // file `codeFile` opened for reading; closed on exec), run through that
  // descriptor where the host can (POSIX), else by the private file's path
  // (Windows), under the program name `name`, and passes `state`, the encoded process state,
  // in an inherited descriptor named by the hand-over variable. The next
  // program gets default signal actions, no blocked signals, blocking
  // standard descriptors, and no other descriptor of this process but the
  // keeper's channel. Returns only when the exec failed: its negative status.
  virtual int execModule(int code, const std::string& codeFile, const std::string& name,
                         const std::string& state) = 0;

  // The host's own words for `failure`, the negative status of a failed
  // execModule, for the report where the error number alone does not say
  // why (a start refused by policy or by a scan); empty where the number
  // says it all.
  [[nodiscard]] virtual std::string failureText(int /*failure*/) const { return {}; }

  // Ends the process with `code`. Does not return.
  [[noreturn]] virtual void exitProcess(int code) = 0;
};

}  // namespace zempral
