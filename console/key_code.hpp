// SPDX-License-Identifier: MIT
// A key press as the console delivers it: a normal key carries its code page
// 437 character code (1 to 255); an extended key carries character code 0 and
// the IBM PC keyboard scan code.
#pragma once

#include <cstdint>

namespace zempral {

struct KeyCode {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;

  [[nodiscard]] static constexpr KeyCode normal(std::uint8_t character) { return {character, 0}; }
  [[nodiscard]] static constexpr KeyCode extended(std::uint8_t scan) { return {0, scan}; }
  [[nodiscard]] constexpr bool isExtended() const { return character == 0; }

  friend constexpr bool operator==(KeyCode, KeyCode) = default;
};

// The scan codes and characters the system tests, and a few more by name.
namespace keys {
inline constexpr std::uint8_t enter = 13;
inline constexpr std::uint8_t space = 32;
inline constexpr std::uint8_t escape = 27;
inline constexpr std::uint8_t tab = 9;
inline constexpr std::uint8_t backspace = 8;
inline constexpr std::uint8_t scanUp = 72;
inline constexpr std::uint8_t scanDown = 80;
inline constexpr std::uint8_t scanLeft = 75;
inline constexpr std::uint8_t scanRight = 77;
inline constexpr std::uint8_t scanHome = 71;
inline constexpr std::uint8_t scanEnd = 79;
inline constexpr std::uint8_t scanPageUp = 73;
inline constexpr std::uint8_t scanPageDown = 81;
inline constexpr std::uint8_t scanInsert = 82;
inline constexpr std::uint8_t scanDelete = 83;
inline constexpr std::uint8_t scanF1 = 59;
}  // namespace keys

}  // namespace zempral
