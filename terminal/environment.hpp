// SPDX-License-Identifier: MIT
// The environment as the terminal's start reads it: a lookup by name, so
// that tests hand in variables of their own.
#pragma once

#include <cstdlib>
#include <functional>

namespace zempral {

// The value of the variable `name`; nullptr when it is not set.
using Environment = std::function<const char*(const char* name)>;

// This process's environment.
[[nodiscard]] inline Environment processEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

}  // namespace zempral
