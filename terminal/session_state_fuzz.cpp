// SPDX-License-Identifier: MIT
// Any bytes handed over as the terminal's state are decoded or refused, never
// a crash; what is accepted encodes to a state that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "terminal/session_state.hpp"

namespace {

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool same(const zempral::TerminalHandOver& a, const zempral::TerminalHandOver& b) {
  return sameSettings(a.original, b.original) && a.foundSize == b.foundSize &&
         a.sizeChanged == b.sizeChanged && a.pending == b.pending &&
         a.showsScreen == b.showsScreen && a.profile == b.profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const termios current{};
  const auto state = zempral::decodeHandOver(bytes, current);
  if (!state) return 0;
  const auto again = zempral::decodeHandOver(zempral::encodeHandOver(*state), current);
  if (!again || !same(*again, *state)) __builtin_trap();
  return 0;
}
