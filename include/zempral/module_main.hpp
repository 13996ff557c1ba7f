// SPDX-License-Identifier: MIT
// The start of a module: a module's main calls runModule, which checks that
// there is a terminal, takes over the terminal session (on Windows the
// console), opens the console on it with the screen a previous module left
// and calls the module's entry with its context. Shared by the launcher and
// its siblings.
#pragma once

#include <string_view>

#include "zempral/module_context.hpp"

namespace zempral {

// Runs `entry` on the terminal and gives the exit status for main: 0 when
// the module has ended, also when the terminal went away; 1, with a line on
// standard error naming `program`, when there is no usable terminal or the
// module failed outside its run-time errors. The terminal is restored on
// every way out. The host's own messages follow the user's language: the
// process takes its locale from the environment (setlocale with ""), but
// for numbers, which keep the C locale's form.
[[nodiscard]] int runModule(std::string_view program, const ModuleEntry& entry);

// Writes `text` whole to the descriptor `fd` (1 standard output, 2 standard
// error), for a program's answers and complaints before or instead of
// runModule; false when it cannot.
bool writeText(int fd, std::string_view text);

}  // namespace zempral
