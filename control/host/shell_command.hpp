// SPDX-License-Identifier: MIT
// The pieces of a shell command: the interpreter named by COMSPEC and the
// command tail handed to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "zempral/text.hpp"

namespace zempral {

// The longest command that runShell passes on; a longer one is cut.
inline constexpr std::size_t maxShellCommand = 255;

// The interpreter path from environment entries "NAME=value": the entry
// named exactly COMSPEC, followed by "=", a blank or the end of the entry;
// the value after that one character, without its leading blanks. Nothing
// when there is no such entry.
[[nodiscard]] std::optional<std::string> comspecOf(const std::vector<std::string>& environment);

// The PC's command tail for `command` (used as given; the caller cuts it):
// the count n + 3 in eight bits, "/C", a blank, the command and a carriage
// return; for an empty command the count 0 and the carriage return.
[[nodiscard]] std::string commandTail(const Text& command);

// The interpreter's arguments that stand for a command tail on this host:
// "/C" and the command as one argument; none for the empty tail.
[[nodiscard]] std::vector<std::string> shellArguments(const std::string& tail);

}  // namespace zempral
