// SPDX-License-Identifier: MIT
// The run of one module on an open session, the same on every platform: the
// console on the session with the screen handed over, the module's context
// with the common block handed over, and the end through the context, or a
// quiet one when the terminal goes away. Used by the platforms' module mains.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "console/host.hpp"
#include "control/chain/handover.hpp"
#include "control/run/hosted_module_context.hpp"
#include "zempral/console.hpp"
#include "zempral/module_main.hpp"

namespace zempral::module_run {

// Every page of stack that a start touches stays in the module's memory for
// the whole run, so the large values of a start (the state handed over, the
// screen, the console holding it) are made in frames that end and kept on
// the heap.

// The state that the previous module handed over, if this module was chained to.
[[gnu::noinline]] inline std::unique_ptr<ProcessState> inheritedState() {
  auto state = takeInheritedState();
  return state ? std::make_unique<ProcessState>(std::move(*state)) : nullptr;
}

// The console on the session, with the screen handed over on a chained start.
template <typename Session>
[[gnu::noinline]] std::unique_ptr<Console> consoleOn(Session& session,
                                                     const ProcessState* inherited) {
  std::optional<TextScreen> screen;
  if (inherited) screen = TextScreen::fromState(inherited->screen);
  if (!screen) screen.emplace();
  return std::make_unique<Console>(session, session, session, *screen);
}

// The module on an open session, with `Host` as its process host.
template <typename Host, typename Session>
int runOnSession(Session& session, const ModuleEntry& entry, ProcessState* inherited) {
  // A chained start goes on with the screen and the common block that the
  // previous module handed over; the block moves into the context, so that
  // its texts are held once.
  std::optional<CommonBlock> common;
  if (inherited && inherited->chainedStart) common = std::move(inherited->common);
  const auto consoleOwner = consoleOn(session, inherited);
  Console& console = *consoleOwner;
  Host host;
  HostedModuleContext context{console, host, std::move(common)};
  context.setTerminalHandOver([&session] { return session.handOverState(); });
  try {
    entry(context);
    context.endProgram();
  } catch (const ConsoleGone&) {
    try {
      console.restoreConsole();
    } catch (const ConsoleGone&) {
      // Nothing more reaches a terminal that has gone.
    }
    return 0;
  }
}

}  // namespace zempral::module_run
