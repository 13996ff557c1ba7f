// SPDX-License-Identifier: MIT
// The module's context as the module's start makes it: on the process host
// of its platform, with the terminal session's part of the hand-over. The
// module itself sees only the ModuleContext.
#pragma once

#include <optional>
#include <utility>

#include "control/host/process_host.hpp"
#include "zempral/module_context.hpp"

namespace zempral {

class HostedModuleContext : public ModuleContext {
 public:
  HostedModuleContext(Console& console, ProcessHost& host, std::optional<CommonBlock> inherited)
      : ModuleContext(console, host, std::move(inherited)) {}
  using ModuleContext::setTerminalHandOver;
};

}  // namespace zempral
