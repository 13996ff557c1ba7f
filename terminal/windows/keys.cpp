// SPDX-License-Identifier: MIT
#include "terminal/windows/keys.hpp"

#include <array>

#include "terminal/key_decoder.hpp"
#include "terminal/pc_keys.hpp"
#include "zempral/cp437.hpp"

namespace zempral::windows {

namespace {

using pc::Key;

// Virtual-key codes the translation looks at.
namespace vk {
constexpr std::uint16_t shift = 0x10;
constexpr std::uint16_t control = 0x11;
constexpr std::uint16_t menu = 0x12;  // Alt
constexpr std::uint16_t pause = 0x13;
constexpr std::uint16_t capital = 0x14;  // Caps Lock
constexpr std::uint16_t leftWindows = 0x5B;
constexpr std::uint16_t rightWindows = 0x5C;
constexpr std::uint16_t applications = 0x5D;
constexpr std::uint16_t numLock = 0x90;
constexpr std::uint16_t scrollLock = 0x91;
constexpr std::uint16_t digitTwo = 0x32;
constexpr std::uint16_t numpadZero = 0x60;
constexpr std::uint16_t numpadNine = 0x69;
}  // namespace vk

// The keys without a character, by their PC scan code. The arrow and editing
// keys of the extended block share the codes of the keypad's.
struct ScanKey {
  std::uint16_t scan;
  Key key;
};
constexpr std::array<ScanKey, 24> scanKeys = {{
    {72, Key::up},     {80, Key::down},   {75, Key::left}, {77, Key::right},  {71, Key::home},
    {79, Key::end},    {82, Key::insert}, {83, Key::del},  {73, Key::pageUp}, {81, Key::pageDown},
    {76, Key::centre}, {15, Key::tab},    {59, Key::f1},   {60, Key::f2},     {61, Key::f3},
    {62, Key::f4},     {63, Key::f5},     {64, Key::f6},   {65, Key::f7},     {66, Key::f8},
    {67, Key::f9},     {68, Key::f10},    {87, Key::f11},  {88, Key::f12},
}};

// The characters of Escape, Backspace and Enter, for a console that reports
// those keys without one.
struct ScanCharacter {
  std::uint16_t scan;
  std::uint8_t character;
};
constexpr std::array<ScanCharacter, 3> scanCharacters = {{{1, 27}, {14, 8}, {28, 13}}};

bool isModifierOrLock(std::uint16_t virtualKey) {
  switch (virtualKey) {
    case vk::shift:
    case vk::control:
    case vk::menu:
    case vk::pause:
    case vk::capital:
    case vk::leftWindows:
    case vk::rightWindows:
    case vk::applications:
    case vk::numLock:
    case vk::scrollLock:
      return true;
    default:
      return false;
  }
}

std::optional<Key> keyOfScan(std::uint16_t scan) {
  for (const ScanKey& entry : scanKeys) {
    if (entry.scan == scan) return entry.key;
  }
  return std::nullopt;
}

// The pc_keys modifier bits of the console's. AltGr comes as right Alt with
// left Ctrl; the character it types is taken as it is.
unsigned modifiersOf(std::uint32_t controlKeys) {
  unsigned modifiers = 0;
  if ((controlKeys & control_key::shift) != 0) modifiers |= pc::modifier::shift;
  if ((controlKeys & (control_key::leftCtrl | control_key::rightCtrl)) != 0) {
    modifiers |= pc::modifier::ctrl;
  }
  if ((controlKeys & (control_key::leftAlt | control_key::rightAlt)) != 0) {
    modifiers |= pc::modifier::alt;
  }
  return modifiers;
}

bool isAltGr(std::uint32_t controlKeys) {
  return (controlKeys & control_key::rightAlt) != 0 && (controlKeys & control_key::leftCtrl) != 0;
}

KeyCode characterKey(char16_t character) {
  const auto code = cp437::codeOf(character);
  if (!code || *code == 0) return unknownKey;
  return KeyCode::normal(*code);
}

// A character typed with the modifiers held: Alt gives the PC's code of the
// Alt combination where it has one, else the character.
KeyCode typedKey(char16_t character, unsigned modifiers) {
  if ((modifiers & pc::modifier::alt) != 0 && character < 0x80) {
    if (const auto alt = pc::altKeyOf(static_cast<std::uint8_t>(character))) return *alt;
  }
  // The control characters (Ctrl+letter, Enter, Escape, Ctrl+Backspace's DEL)
  // are the PC's own codes.
  if (character < 0x20 || character == 0x7F) {
    return KeyCode::normal(static_cast<std::uint8_t>(character));
  }
  return characterKey(character);
}

std::optional<std::uint8_t> characterOfScan(std::uint16_t scan) {
  for (const ScanCharacter& entry : scanCharacters) {
    if (entry.scan == scan) return entry.character;
  }
  return std::nullopt;
}

// A digit of the keypad (Num Lock on) pressed with Alt alone: part of a
// character code typed on the keypad, which gives no key of its own. With
// Num Lock off the keypad's keys are the cursor keys, which the console does
// not always tell from the extended block's; Alt with them stays a key.
bool isAltKeypadDigit(const ConsoleKeyEvent& event, unsigned modifiers) {
  return modifiers == pc::modifier::alt && event.virtualKey >= vk::numpadZero &&
         event.virtualKey <= vk::numpadNine;
}

bool isHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

}  // namespace

std::optional<KeyCode> keyOf(const ConsoleKeyEvent& event) {
  const char16_t character = event.character;
  if (!event.down) {
    // The release of Alt after a code typed on the keypad carries its character.
    if (event.virtualKey == vk::menu && character != 0) return characterKey(character);
    return std::nullopt;
  }
  if (isHighSurrogate(character)) return std::nullopt;  // the low half names the character
  unsigned modifiers = modifiersOf(event.controlKeys);
  if (character != 0 && isAltGr(event.controlKeys)) {
    modifiers &= ~(pc::modifier::alt | pc::modifier::ctrl);
  }
  if (isAltKeypadDigit(event, modifiers)) return std::nullopt;
  // Tab and the keys without a character go by their scan code.
  if (character == 0 || character == '\t') {
    if (const auto key = keyOfScan(event.scan)) return pc::keyCodeOf(*key, modifiers);
  }
  if (character != 0) return typedKey(character, modifiers);
  if (isModifierOrLock(event.virtualKey)) return std::nullopt;
  if (const auto plain = characterOfScan(event.scan)) return typedKey(*plain, modifiers);
  // Ctrl+2 is Ctrl+@, the PC's NUL key.
  if (event.virtualKey == vk::digitTwo && (modifiers & pc::modifier::ctrl) != 0) {
    return KeyCode::extended(3);
  }
  return unknownKey;
}

}  // namespace zempral::windows
