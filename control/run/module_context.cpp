// SPDX-License-Identifier: MIT
#include "zempral/module_context.hpp"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "control/chain/chain.hpp"
#include "control/chain/module_file.hpp"
#include "control/host/process_host.hpp"
#include "control/host/shell_command.hpp"
#include "control/host/system_process_host.hpp"
#include "control/run/error_report.hpp"

namespace zempral {

namespace {
constexpr int normalColour = 7;
constexpr int blackColour = 0;
}  // namespace

ModuleContext::ModuleContext(Console& console, ProcessHost& host,
                             std::optional<CommonBlock> inherited)
    : console_(console),
      host_(host),
      common_(inherited ? std::move(*inherited) : CommonBlock{}),
      chainedStart_(inherited.has_value()) {}

ModuleContext::~ModuleContext() = default;

void ModuleContext::forgetPreparedChain() noexcept {
  prepared_.reset();
  forgetPreparedExec();
}

void ModuleContext::startProgram() {
  // A chained start keeps the common block the previous module handed over;
  // a fresh start begins with it all zero.
  if (!chainedStart_) common_ = CommonBlock{};
  chainedStart_ = false;
  handler_ = nullptr;
  inHandler_ = false;
  errorNumber_ = 0;
  errorLocation_ = 0;
}

void ModuleContext::setErrorHandler(Handler handler) {
  if (!handler && inHandler_) fatalError(errorNumber_, errorLocation_);
  handler_ = std::move(handler);
}

void ModuleContext::run(const Handler& entry) {
  Handler next = entry;
  for (;;) {
    try {
      next();
      endProgram();  // a module that runs off its end ends the program
    } catch (const RunTimeError& error) {
      next = trap(error);
    } catch (const std::bad_alloc&) {
      next = trap(RunTimeError(errors::outOfMemory, 0));
    }
  }
}

ModuleContext::Handler ModuleContext::trap(const RunTimeError& error) {
  errorNumber_ = error.number();
  if (!error.trappable()) fatalError(errorNumber_, 0);
  errorLocation_ = error.location();
  if (!handler_ || inHandler_) fatalError(errorNumber_, errorLocation_);
  forgetPreparedChain();  // the handler's way leads elsewhere
  inHandler_ = true;
  return handler_;
}

void ModuleContext::fatalError(std::uint16_t number, std::uint32_t location) {
  const std::string report = errorReport(number, location);
  console_.setColour(normalColour, blackColour);
  console_.endLine();
  console_.printText(std::string_view(report));
  inHandler_ = false;
  endProcess(report);
}

void ModuleContext::endProgram() {
  endProcess({});
}

void ModuleContext::endProcess(const std::string& report) {
  forgetPreparedChain();
  console_.restoreConsole();
  // Restoring the console may have switched the display back and blanked the
  // report; written again on a line of its own, with the cause of a failed
  // hand-over where the number does not say it, it stays readable under the
  // user's prompt.
  if (!report.empty()) host_.writeConsoleText(report + "\n" + handOverFailureCause());
  host_.exitProcess(0);
  std::abort();  // a host's exitProcess does not come back
}

void ModuleContext::runShell(const Text& command, const CallSite& site) {
  const auto interpreter = comspecOf(host_.environment());
  if (!interpreter) raiseError(errors::illegalCall, site);
  const Text used = leftPart(command, static_cast<int>(maxShellCommand), site);
  console_.releaseConsole();
  int failure = 0;
  try {
    failure = host_.runChild(*interpreter, shellArguments(commandTail(used)));
  } catch (...) {
    console_.reclaimConsole();
    throw;
  }
  console_.reclaimConsole();
  if (failure < 0) raiseError(host_.errorNumberOf(failure, *interpreter), site);
}

void ModuleContext::prepareChainTo(std::string_view name) noexcept {
  forgetPreparedChain();
  prepared_ = prepareHandOver(host_, name);
}

void ModuleContext::chainTo(const Text& name, const CallSite& site) {
  handOver({console_, host_, common_, terminalHandOver_, prepared_,
            [this] { removeHandlerForHandOver(); }},
           name, site);
}

}  // namespace zempral
