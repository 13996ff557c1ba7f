// SPDX-License-Identifier: MIT
#include "terminal/pc_keys.hpp"

#include <array>

namespace zempral::pc {

namespace {

// One row per key: the code alone, with Shift, with Ctrl, with Alt.
// A zero entry: the PC has no code of its own for that combination.
struct Row {
  KeyCode plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

constexpr KeyCode ext(std::uint8_t scan) {
  return KeyCode::extended(scan);
}

constexpr std::array<Row, 24> rows = {{
    {ext(72), 0, 141, 152},              // up
    {ext(80), 0, 145, 160},              // down
    {ext(75), 0, 115, 155},              // left
    {ext(77), 0, 116, 157},              // right
    {ext(71), 0, 119, 151},              // home
    {ext(79), 0, 117, 159},              // end
    {ext(82), 0, 146, 162},              // insert
    {ext(83), 0, 147, 163},              // delete
    {ext(73), 0, 132, 153},              // page up
    {ext(81), 0, 118, 161},              // page down
    {ext(76), 0, 143, 0},                // keypad 5 (centre)
    {KeyCode::normal(9), 15, 148, 165},  // tab; Shift+Tab is 15
    {ext(59), 84, 94, 104},              // F1
    {ext(60), 85, 95, 105},              // F2
    {ext(61), 86, 96, 106},              // F3
    {ext(62), 87, 97, 107},              // F4
    {ext(63), 88, 98, 108},              // F5
    {ext(64), 89, 99, 109},              // F6
    {ext(65), 90, 100, 110},             // F7
    {ext(66), 91, 101, 111},             // F8
    {ext(67), 92, 102, 112},             // F9
    {ext(68), 93, 103, 113},             // F10
    {ext(133), 135, 137, 139},           // F11
    {ext(134), 136, 138, 140},           // F12
}};

// Alt + letter: the scan code of the letter's key, A to Z.
constexpr std::array<std::uint8_t, 26> altLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                     36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                     31, 20, 22, 47, 17, 45, 21, 44};

// Alt + punctuation and the keys ESC, Backspace, Enter and Tab.
struct AltSign {
  char character;
  std::uint8_t scan;
};
constexpr std::array<AltSign, 16> altSigns = {{
    {'-', 130},
    {'=', 131},
    {'[', 26},
    {']', 27},
    {';', 39},
    {'\'', 40},
    {'`', 41},
    {'\\', 43},
    {',', 51},
    {'.', 52},
    {'/', 53},
    {'\x1b', 1},
    {'\x7f', 14},
    {'\x08', 14},
    {'\r', 28},
    {'\t', 165},
}};

}  // namespace

KeyCode keyCodeOf(Key key, unsigned modifiers) {
  const Row& row = rows[static_cast<std::size_t>(key)];
  if ((modifiers & (modifier::alt | modifier::meta)) != 0 && row.alt != 0) return ext(row.alt);
  if ((modifiers & modifier::ctrl) != 0 && row.ctrl != 0) return ext(row.ctrl);
  if ((modifiers & modifier::shift) != 0 && row.shift != 0) return ext(row.shift);
  return row.plain;
}

Key functionKey(int n) {
  return static_cast<Key>(static_cast<int>(Key::f1) + n - 1);
}

std::optional<KeyCode> altKeyOf(std::uint8_t character) {
  const auto lower = static_cast<std::uint8_t>(character | 0x20u);
  if (lower >= 'a' && lower <= 'z') return ext(altLetters[static_cast<std::size_t>(lower - 'a')]);
  if (character >= '1' && character <= '9') return ext(static_cast<std::uint8_t>(character + 71));
  if (character == '0') return ext(129);
  for (const AltSign& sign : altSigns) {
    if (static_cast<std::uint8_t>(sign.character) == character) return ext(sign.scan);
  }
  return std::nullopt;
}

}  // namespace zempral::pc
