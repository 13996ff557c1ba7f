// SPDX-License-Identifier: MIT
// One run of a module: its console, its common block, the error state and
// the operations of program control (start, error trap and fatal report,
// chaining, shell command, program end). A module gets its context from
// runModule (zempral/module_main.hpp) and never makes one itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "zempral/common_block.hpp"
#include "zempral/console.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral {

class ProcessHost;
struct PreparedImage;
class ModuleContext;

// A module's program entry; it ends the module through its context.
using ModuleEntry = std::function<void(ModuleContext&)>;

class ModuleContext {
 public:
  using Handler = std::function<void()>;

  ~ModuleContext();
  ModuleContext(const ModuleContext&) = delete;
  ModuleContext& operator=(const ModuleContext&) = delete;

  [[nodiscard]] Console& console() noexcept { return console_; }
  [[nodiscard]] CommonBlock& common() noexcept { return common_; }

  // The module's first operation: error state and variables to their start.
  void startProgram();
  // Installs the handler that the first trappable error continues at.
  void setErrorHandler(Handler handler);

  // Runs `entry` at the module's top level: a trapped error abandons what
  // runs and continues at the handler; the module ends through endProgram,
  // chainTo or fatalError. Does not return.
  [[noreturn]] void run(const Handler& entry);

  // Prints the one-line error report and ends the program.
  [[noreturn]] void fatalError(std::uint16_t number, std::uint32_t location);
  // Restores the console and ends the process with exit code 0.
  [[noreturn]] void endProgram();
  // Runs `command` through the command interpreter named by COMSPEC.
  void runShell(const Text& command, const CallSite& site = CallSite::current());
  // Hands the process over to the module in file `name`.
  [[noreturn]] void chainTo(const Text& name, const CallSite& site = CallSite::current());
  // Makes a chainTo `name` that follows soon ready ahead of it, where the
  // host can: loads the module's image while nothing else is to be done.
  // Changes nothing that anyone can see and raises nothing: chainTo still
  // opens and checks the file itself, and uses the loaded image only if it
  // was loaded from the very file it opens. A preparation that cannot be
  // made is dropped; one held before is replaced. A trapped error or the
  // end of the program releases it.
  void prepareChainTo(std::string_view name) noexcept;

  [[nodiscard]] bool inHandler() const noexcept { return inHandler_; }
  [[nodiscard]] std::uint16_t errorNumber() const noexcept { return errorNumber_; }
  [[nodiscard]] std::uint32_t errorLocation() const noexcept { return errorLocation_; }

 protected:
  // The module's start makes the context on its process host (see
  // HostedModuleContext). `inherited`: the common block a previous module
  // handed over (chained start), or nullopt for a fresh start. The context
  // takes it over: its texts are held once, in the context, for the whole
  // run.
  ModuleContext(Console& console, ProcessHost& host, std::optional<CommonBlock> inherited);
  // Where the hand-over gets the terminal session's own state from.
  void setTerminalHandOver(std::function<std::string()> source) {
    terminalHandOver_ = std::move(source);
  }

 private:
  // The hand-over, once its target is open: the handler goes without the
  // in-handler test and without a report.
  void removeHandlerForHandOver() noexcept { handler_ = nullptr; }
  // Where execution goes on after `error`: the handler for the first
  // trappable error of the run, else the fatal report.
  [[nodiscard]] Handler trap(const RunTimeError& error);
  // Releases a prepared hand-over: its image, and its private file if any.
  void forgetPreparedChain() noexcept;
  // endProgram, writing `report` once more after the console is restored.
  [[noreturn]] void endProcess(const std::string& report);

  Console& console_;
  ProcessHost& host_;
  CommonBlock common_;
  bool chainedStart_ = false;
  Handler handler_;
  bool inHandler_ = false;
  std::uint16_t errorNumber_ = 0;
  std::uint32_t errorLocation_ = 0;
  std::function<std::string()> terminalHandOver_;
  std::unique_ptr<PreparedImage> prepared_;
};

}  // namespace zempral
