// SPDX-License-Identifier: MIT
// The terminal's state as one module of a process hands it to the next
// across exec: opaque bytes for the process state, which carries the screen
// itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "terminal/terminal_modes.hpp"

namespace zempral {

// The terminal's profile, with the TERM and COLORTERM it was made for.
struct HandedProfile {
  std::string term;
  std::string colourTerm;
  TerminalProfile profile;

  friend bool operator==(const HandedProfile&, const HandedProfile&) = default;
};

struct TerminalHandOver {
  TerminalModes original{};              // the modes as first found
  render::Size foundSize{};              // the window size as first found
  bool sizeChanged = false;              // grown on the session's request, not resized since
  bool showsScreen = false;              // the terminal shows exactly the handed-over screen
  std::string pending;                   // bytes read but not yet delivered as keys
  std::optional<HandedProfile> profile;  // the profile the session drew with
};

[[nodiscard]] std::string encodeHandOver(const TerminalHandOver& handOver);
// The hand-over in `state`, with any field of the modes it does not carry
// taken from `current`; nullopt when `state` is not one.
[[nodiscard]] std::optional<TerminalHandOver> decodeHandOver(std::string_view state,
                                                             const TerminalModes& current);

}  // namespace zempral
