// The terminal profile from the system's terminal database (terminfo) and
// the environment, where the platform has them.
#pragma once

#include <optional>
#include <string>

#include "terminal/profile.hpp"

namespace zempral {

// The entry for `term` from the system's terminal database, read without
// printing or exiting; nullopt when there is none.
[[nodiscard]] std::optional<TerminfoLookup> terminfoEntry(const std::string& term);

// The profile of this process's terminal (TERM, COLORTERM, the database),
// made on the first call and kept; nullopt when the terminal cannot position
// the cursor.
[[nodiscard]] const std::optional<TerminalProfile>& terminalProfile();

// Takes `profile`, made by an earlier module of the same run for the same
// terminal, as this process's profile, unless one was made already.
void adoptTerminalProfile(TerminalProfile profile);

// The environment variable `name`; empty when it is not set.
[[nodiscard]] std::string environmentValue(const char* name);

}  // namespace zempral
