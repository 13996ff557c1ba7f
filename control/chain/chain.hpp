// SPDX-License-Identifier: MIT
// The chain hand-over from the running module to the next one. Up to the
// open of the target, a failure is trappable and leaves the module as it
// was; from then on every failure is fatal, and success never returns: the
// next module's code replaces this process, with the common block, the
// screen and the terminal carried across in the process state.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "control/host/process_host.hpp"
#include "zempral/common_block.hpp"
#include "zempral/console.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral {

struct PreparedImage;

// What the hand-over takes from the module that leaves.
struct LeavingModule {
  Console& console;
  ProcessHost& host;
  // Moves into the process state once the target is accepted.
  CommonBlock& common;
  // The terminal session's own state, where the console runs on one.
  const std::function<std::string()>& terminalHandOver;
  // A hand-over made ready ahead, used when it fits the file opened.
  std::unique_ptr<PreparedImage>& prepared;
  // Switches the error trap off, once the target is open.
  std::function<void()> removeHandler;
};

// Hands the process over to the module in file `name`; raises the run-time
// error of a failure at `site`.
[[noreturn]] void handOver(const LeavingModule& leaving, const Text& name, const CallSite& site);

// The hand-over to `name` made ready up to its exec, its image loaded, for
// handOver to use if it opens the very same file; nullptr where the host
// cannot tell files apart or any step fails. Raises nothing.
[[nodiscard]] std::unique_ptr<PreparedImage> prepareHandOver(ProcessHost& host,
                                                             std::string_view name) noexcept;

// Why the last hand-over failed where its error number alone does not say
// (no folder could hold the private file the next module would run from,
// or the system refused to start it, in the host's words):
// a report line of its own, ending in a line end; empty otherwise.
[[nodiscard]] const std::string& handOverFailureCause() noexcept;

}  // namespace zempral
