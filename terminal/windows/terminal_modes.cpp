// SPDX-License-Identifier: MIT
#include "terminal/terminal_modes.hpp"

namespace zempral {

// The input and output modes and code pages, 32 bits each.
void putModes(std::string& out, const ConsoleModes& modes) {
  for (const std::uint32_t value :
       {modes.input, modes.output, modes.inputCodePage, modes.outputCodePage}) {
    wire::putNumber(out, value, 4);
  }
}

bool takeModes(wire::Reader& in, ConsoleModes& base) {
  for (std::uint32_t* field :
       {&base.input, &base.output, &base.inputCodePage, &base.outputCodePage}) {
    *field = in.number(4);
  }
  return in.ok();
}

}  // namespace zempral
