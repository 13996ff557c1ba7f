// SPDX-License-Identifier: MIT
// The common block: the variables that survive a chain hand-over from module
// to module. The launcher reads and writes only introDone; everything else is
// passed on exactly as received, so siblings can leave values for each other
// there. All zero on a fresh start; a module reaches it as context.common().
#pragma once

#include <array>
#include <cstdint>

#include "zempral/text.hpp"

namespace zempral {

// The layout signature of this common block; a chain target must carry the
// same one.
inline constexpr std::uint16_t commonSignature = 0x0458;

struct CommonBlock {
  float introDone = 0.0F;                       // number area, bytes 0-3
  std::array<std::uint8_t, 4> commonNumber2{};  // number area, bytes 4-7, opaque
  Text commonText1;                             // text area, first value, opaque
  Text commonText2;                             // text area, second value, opaque

  friend bool operator==(const CommonBlock&, const CommonBlock&) = default;
};

}  // namespace zempral
