// SPDX-License-Identifier: MIT
// The IBM PC keyboard's key codes for the keys a terminal reports by name:
// which extended scan code the PC BIOS gives for a key alone and with Shift,
// Ctrl or Alt, and the scan codes of the Alt + character combinations.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key_code.hpp"

namespace zempral::pc {

// The keys without a character of their own, as terminals name them.
enum class Key : std::uint8_t {
  up,
  down,
  left,
  right,
  home,
  end,
  insert,
  del,
  pageUp,
  pageDown,
  centre,
  tab,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
};

// Modifier bits, as xterm encodes them (its parameter minus 1).
namespace modifier {
inline constexpr unsigned shift = 1;
inline constexpr unsigned alt = 2;
inline constexpr unsigned ctrl = 4;
inline constexpr unsigned meta = 8;  // counted as Alt
}  // namespace modifier

// The PC's key code for `key` with `modifiers`: the combination's own code
// where the PC has one (Alt first, then Ctrl, then Shift), else the plain key.
[[nodiscard]] KeyCode keyCodeOf(Key key, unsigned modifiers);

// Function key n (1 to 12).
[[nodiscard]] Key functionKey(int n);

// Alt + `character` (an ASCII byte as the terminal sends it after ESC): the
// PC's extended code, if the PC has one (Alt+A 30, Alt+1 120, ...).
[[nodiscard]] std::optional<KeyCode> altKeyOf(std::uint8_t character);

}  // namespace zempral::pc
