// SPDX-License-Identifier: MIT
// The terminal's modes as a session first finds them and gives them back at
// the end: the POSIX terminal settings, or the Windows console's modes and
// code pages. The hand-over carries them from module to module.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/wire.hpp"

#if defined(_WIN32)
namespace zempral {
// The console's input and output modes and code pages.
struct ConsoleModes {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t inputCodePage = 0;
  std::uint32_t outputCodePage = 0;

  friend bool operator==(const ConsoleModes&, const ConsoleModes&) = default;
};
using TerminalModes = ConsoleModes;
}  // namespace zempral
#else
#include <termios.h>
namespace zempral {
using TerminalModes = termios;
}  // namespace zempral
#endif

namespace zempral {

// Appends the bytes of `modes` to `out`.
void putModes(std::string& out, const TerminalModes& modes);
// The modes put by putModes, laid over `base`, the terminal's present modes
// (which keep any field the bytes do not carry); false when they are not
// such bytes.
[[nodiscard]] bool takeModes(wire::Reader& in, TerminalModes& base);

}  // namespace zempral
