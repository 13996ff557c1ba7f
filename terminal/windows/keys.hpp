// SPDX-License-Identifier: MIT
// The Windows console's key events as PC key codes. The console reports each
// key press with the PC keyboard's own scan code (set 1), a virtual-key code,
// the UTF-16 character it types and the modifier keys held; the translation
// takes the scan code for the keys without a character and the character for
// the rest, through the same PC key table as the terminal decoder. Pure and
// portable: the host copies the fields of the console's record into
// ConsoleKeyEvent, and tests build events directly.
#pragma once

#include <cstdint>
#include <optional>

#include "console/key_code.hpp"

namespace zempral::windows {

// The modifier and lock bits of a key event, as the console sets them.
namespace control_key {
inline constexpr std::uint32_t rightAlt = 0x0001;
inline constexpr std::uint32_t leftAlt = 0x0002;
inline constexpr std::uint32_t rightCtrl = 0x0004;
inline constexpr std::uint32_t leftCtrl = 0x0008;
inline constexpr std::uint32_t shift = 0x0010;
inline constexpr std::uint32_t numLock = 0x0020;
inline constexpr std::uint32_t scrollLock = 0x0040;
inline constexpr std::uint32_t capsLock = 0x0080;
inline constexpr std::uint32_t enhanced = 0x0100;  // a key of the extended keyboard block
}  // namespace control_key

// One key event: a press (down) or a release.
struct ConsoleKeyEvent {
  bool down = true;
  std::uint16_t virtualKey = 0;
  std::uint16_t scan = 0;
  char16_t character = 0;
  std::uint32_t controlKeys = 0;
};

// The PC key code of `event`; nullopt for a release and for a key that gives
// none on the PC (a modifier or lock key alone, the first half of a
// surrogate pair). A press that names no PC key gives unknownKey, so that a
// wait for any key still ends. A character typed by holding Alt on the
// keypad comes with the release of Alt, and gives its character then.
[[nodiscard]] std::optional<KeyCode> keyOf(const ConsoleKeyEvent& event);

}  // namespace zempral::windows
