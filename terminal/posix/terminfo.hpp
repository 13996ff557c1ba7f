// SPDX-License-Identifier: MIT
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

}  // namespace zempral
