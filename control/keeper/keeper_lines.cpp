// SPDX-License-Identifier: MIT
#include "control/keeper/keeper_lines.hpp"

#include <algorithm>

namespace zempral::keeper {

namespace {

// Builds the channel's messages in lineOf and, in takeCommonLine, updates Told from the ones every
// system shares.
constexpr std::size_t longestText = 3000;

}  // namespace

std::string lineOf(std::string_view what, std::string_view text) {
  std::string line(what);
  line += ' ';
  line.append(text.substr(0, longestText));
  // Must run before the closing line end is added, or that one would become '?' too.
  std::replace(line.begin(), line.end(), '\n', '?');
  line += '\n';
  return line;
}

bool takeCommonLine(Told& told, std::string_view line) {
  if (line == "taken") {
    told.held = true;
  } else if (line == "given") {
    told.held = false;
  } else if (line.starts_with("module ")) {
    told.module = line.substr(7);
  } else {
    return false;
  }
  return true;
}

}  // namespace zempral::keeper
