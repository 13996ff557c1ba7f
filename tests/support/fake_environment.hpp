// SPDX-License-Identifier: MIT
// An environment of the test's own variables, for the terminal's start.
#pragma once

#include <map>
#include <string>

#include "terminal/environment.hpp"

namespace zempral {

// The variables `set` and no others.
inline Environment environmentOf(std::map<std::string, std::string> set) {
  return [set = std::move(set)](const char* name) -> const char* {
    const auto found = set.find(name);
    return found == set.end() ? nullptr : found->second.c_str();
  };
}

}  // namespace zempral
