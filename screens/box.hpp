// SPDX-License-Identifier: MIT
// The frame characters of the boxes on the start-up screens, as code page
// 437 codes, and the framing of one box row.
#pragma once

#include "zempral/text.hpp"

namespace zempral::box {

inline constexpr int topLeft = 201;      // ╔
inline constexpr int topRight = 187;     // ╗
inline constexpr int bottomLeft = 200;   // ╚
inline constexpr int bottomRight = 188;  // ╝
inline constexpr int doubleLine = 205;   // ═
inline constexpr int side = 186;         // ║
inline constexpr int ruleLeft = 199;     // ╟
inline constexpr int singleLine = 196;   // ─
inline constexpr int ruleRight = 182;    // ╢

// `inner` between the frame characters `left` and `right`.
[[nodiscard]] inline Text framed(int left, const Text& inner, int right) {
  return join(join(charFrom(left), inner), charFrom(right));
}

}  // namespace zempral::box
