// SPDX-License-Identifier: MIT
#include "terminal/terminal_modes.hpp"

#include <array>
#include <cstring>

namespace zempral {

// The four flag words and the two speeds, 32 bits each, then the control
// characters (an 8-bit count, the bytes).
static_assert(sizeof(tcflag_t) <= 4 && sizeof(speed_t) <= 4);

void putModes(std::string& out, const termios& modes) {
  for (const tcflag_t flags : {modes.c_iflag, modes.c_oflag, modes.c_cflag, modes.c_lflag}) {
    wire::putNumber(out, flags, 4);
  }
  wire::putNumber(out, cfgetispeed(&modes), 4);
  wire::putNumber(out, cfgetospeed(&modes), 4);
  wire::putBytes(out,
                 std::string_view(reinterpret_cast<const char*>(modes.c_cc), sizeof modes.c_cc), 1);
}

bool takeModes(wire::Reader& in, termios& base) {
  std::array<tcflag_t, 4> flags{};
  for (tcflag_t& word : flags) word = in.number(4);
  const speed_t ispeed = in.number(4);
  const speed_t ospeed = in.number(4);
  const std::string_view controls = in.bytes(1, sizeof base.c_cc);
  if (!in.ok() || controls.size() != sizeof base.c_cc) return false;
  // The speeds first: where the C library keeps them in the flags as well,
  // the flags as written win, so that a state always reads back the same.
  cfsetispeed(&base, ispeed);
  cfsetospeed(&base, ospeed);
  base.c_iflag = flags[0];
  base.c_oflag = flags[1];
  base.c_cflag = flags[2];
  base.c_lflag = flags[3];
  std::memcpy(base.c_cc, controls.data(), controls.size());
  return true;
}

}  // namespace zempral
