// The terminal's state as one module of a process hands it to the next
// across exec: opaque text lines for the process state.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "console/text_screen.hpp"
#include "terminal/render.hpp"

namespace zempral {

struct TerminalHandOver {
  termios original{};                      // the settings as first found
  render::Size foundSize{};                // the window size as first found
  bool sizeChanged = false;                // grown on the session's request, not resized since
  std::string pending;                     // bytes read but not yet delivered as keys
  std::optional<TextScreen::Cells> shown;  // what the terminal shows, when known exactly
};

[[nodiscard]] std::string encodeHandOver(const TerminalHandOver& handOver);
// The hand-over in `state`, with any settings field it does not carry taken
// from `current`; nullopt when `state` is not one.
[[nodiscard]] std::optional<TerminalHandOver> decodeHandOver(std::string_view state,
                                                             const termios& current);

}  // namespace zempral
