// SPDX-License-Identifier: MIT
// The system keeps its numbers in single-precision variables holding whole
// values; a conversion to a whole number takes the nearest one, halves going
// to the even neighbour.
#pragma once

#include <cmath>

namespace zempral {

[[nodiscard]] inline long wholeOf(double value) noexcept {
  // The default rounding mode of the host is to nearest, ties to even.
  return std::lrint(value);
}

}  // namespace zempral
