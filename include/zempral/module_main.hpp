// The start of a module's process on the terminal: the check that there is
// a terminal, the terminal session, the console on it, the POSIX process
// host and the module's context. Shared by the launcher and its siblings.
#pragma once

#include <functional>
#include <string_view>

#include "zempral/module_context.hpp"

namespace zempral {

// A module's program entry; it ends the module through its context.
using ModuleEntry = std::function<void(ModuleContext&)>;

// Runs `entry` on the terminal and gives the exit status for main: 0 when
// the module has ended, also when the terminal went away; 1, with a line on
// standard error naming `program`, when there is no usable terminal or the
// module failed outside its run-time errors. The terminal is restored on
// every way out.
[[nodiscard]] int runModule(std::string_view program, const ModuleEntry& entry);

// Writes `text` whole to the descriptor `fd` (standard output or error), for
// a program's answers and complaints; false when it cannot.
bool writeText(int fd, std::string_view text);

}  // namespace zempral
