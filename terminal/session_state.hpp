// The terminal's state as one module of a process hands it to the next
// across exec: opaque text lines for the process state.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

// The terminal's profile, with the TERM and COLORTERM it was made for.
struct HandedProfile {
  std::string term;
  std::string colourTerm;
  TerminalProfile profile;

  friend bool operator==(const HandedProfile&, const HandedProfile&) = default;
};

struct TerminalHandOver {
  termios original{};                      // the settings as first found
  render::Size foundSize{};                // the window size as first found
  bool sizeChanged = false;                // grown on the session's request, not resized since
  std::string pending;                     // bytes read but not yet delivered as keys
  std::optional<TextScreen::Cells> shown;  // what the terminal shows, when known exactly
  std::optional<HandedProfile> profile;    // absent in a state from an older module
};

[[nodiscard]] std::string encodeHandOver(const TerminalHandOver& handOver);
// The hand-over in `state`, with any settings field it does not carry taken
// from `current`; nullopt when `state` is not one.
[[nodiscard]] std::optional<TerminalHandOver> decodeHandOver(std::string_view state,
                                                             const termios& current);

// The profile in `state` when it was made for `term` and `colourTerm`, read
// without the rest of the state; nullopt when there is none or it is not one.
[[nodiscard]] std::optional<TerminalProfile> handedProfile(std::string_view state,
                                                           std::string_view term,
                                                           std::string_view colourTerm);

}  // namespace zempral
