// SPDX-License-Identifier: MIT
#include "terminal/windows/keys.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "terminal/key_decoder.hpp"

namespace zempral::windows {
namespace {

namespace ck = control_key;

constexpr std::uint32_t ctrl = ck::leftCtrl;
// Left Alt, so that `alt | ctrl` is not taken for AltGr, which needs right Alt with left Ctrl.
constexpr std::uint32_t alt = ck::leftAlt;
constexpr std::uint32_t shift = ck::shift;
// With a character, keyOf() drops both Alt and Ctrl for this pair, which is why AltGr+Q gives a
// plain @ and no Alt code.
constexpr std::uint32_t altGr = ck::rightAlt | ck::leftCtrl;

// Always a key going down; the releases below are written out with a leading false.
ConsoleKeyEvent press(std::uint16_t virtualKey, std::uint16_t scan, char16_t character,
                      std::uint32_t controlKeys = 0) {
  return {true, virtualKey, scan, character, controlKeys};
}

// The number is the PC's extended code, which equals the scan code for some keys only: F11 has
// scan code 87 but code 133.
KeyCode ext(std::uint8_t scan) {
  return KeyCode::extended(scan);
}

KeyCode normal(std::uint8_t character) {
  return KeyCode::normal(character);
}

// Presses as the console reports them (Windows, and Wine reading a
// terminal, which gives Escape no character), and the PC's code for each.
TEST(WindowsKeys, PressesGiveThePcKeyCodes) {
  // The rows follow the branches of keyOf(). With no character, or a tab, the scan code is looked
  // up first; otherwise the character decides. So scan code 72 is Up without a character, but
  // keypad 8 with Num Lock on gives '8'.
  const struct {
    const char* name;
    // Escape without a character has scan code 1, which is not among the scan keys, so the small
    // table of characters supplies 27. Ctrl+2 is in neither table and is recognised by its virtual
    // key.
    ConsoleKeyEvent event;
    // Alt+! has no Alt code and falls back to the character itself. F13 and the euro sign expect
    // unknownKey, not an empty result, so that a wait for any key still ends.
    KeyCode expected;
  } cases[] = {
      {"Down", press(0x28, 80, 0, ck::enhanced), ext(80)},
      {"keypad Down, Num Lock off", press(0x28, 80, 0), ext(80)},
      {"Up", press(0x26, 72, 0, ck::enhanced), ext(72)},
      {"Left", press(0x25, 75, 0, ck::enhanced), ext(75)},
      {"Right", press(0x27, 77, 0, ck::enhanced), ext(77)},
      {"Home", press(0x24, 71, 0, ck::enhanced), ext(71)},
      {"End", press(0x23, 79, 0, ck::enhanced), ext(79)},
      {"Page Up", press(0x21, 73, 0, ck::enhanced), ext(73)},
      {"Page Down", press(0x22, 81, 0, ck::enhanced), ext(81)},
      {"Insert", press(0x2D, 82, 0, ck::enhanced), ext(82)},
      {"Delete", press(0x2E, 83, 0, ck::enhanced), ext(83)},
      {"keypad 5, Num Lock off", press(0x0C, 76, 0), ext(76)},
      {"F1", press(0x70, 59, 0), ext(59)},
      {"F10", press(0x79, 68, 0), ext(68)},
      {"F11", press(0x7A, 87, 0), ext(133)},
      {"F12", press(0x7B, 88, 0), ext(134)},
      {"Shift+F1", press(0x70, 59, 0, shift), ext(84)},
      {"Ctrl+F1", press(0x70, 59, 0, ctrl), ext(94)},
      {"Alt+F4", press(0x73, 62, 0, alt), ext(107)},
      {"Ctrl+Up", press(0x26, 72, 0, ctrl | ck::enhanced), ext(141)},
      {"Alt+Down", press(0x28, 80, 0, alt | ck::enhanced), ext(160)},
      {"Alt+Ctrl+keypad Down", press(0x28, 80, 0, alt | ctrl), ext(160)},
      {"right Ctrl+Left", press(0x25, 75, 0, ck::rightCtrl | ck::enhanced), ext(115)},
      {"Tab", press(0x09, 15, u'\t'), normal(9)},
      {"Shift+Tab", press(0x09, 15, u'\t', shift), ext(15)},
      {"Ctrl+Tab", press(0x09, 15, 0, ctrl), ext(148)},
      {"Enter", press(0x0D, 28, u'\r'), normal(13)},
      {"keypad Enter", press(0x0D, 28, u'\r', ck::enhanced), normal(13)},
      {"Ctrl+Enter", press(0x0D, 28, u'\n', ctrl), normal(10)},
      {"Alt+Enter", press(0x0D, 28, u'\r', alt), ext(28)},
      {"Escape", press(0x1B, 1, 0x1B), normal(27)},
      {"Escape without a character", press(0x1B, 1, 0), normal(27)},
      {"Alt+Escape", press(0x1B, 1, 0x1B, alt), ext(1)},
      {"Backspace", press(0x08, 14, 0x08), normal(8)},
      {"Ctrl+Backspace", press(0x08, 14, 0x7F, ctrl), normal(127)},
      {"Alt+Backspace", press(0x08, 14, 0x08, alt), ext(14)},
      {"a", press(0x41, 30, u'a'), normal('a')},
      {"Shift+A", press(0x41, 30, u'A', shift), normal('A')},
      {"keypad 8, Num Lock on", press(0x68, 72, u'8', ck::numLock), normal('8')},
      {"keypad .", press(0x6E, 83, u'.', ck::numLock), normal('.')},
      {"Ctrl+A", press(0x41, 30, 0x01, ctrl), normal(1)},
      {"Ctrl+2", press(0x32, 3, 0, ctrl), ext(3)},
      {"Alt+A", press(0x41, 30, u'a', alt), ext(30)},
      {"Alt+Shift+Z", press(0x5A, 44, u'Z', alt | shift), ext(44)},
      {"Alt+1", press(0x31, 2, u'1', alt), ext(120)},
      {"Alt+-", press(0xBD, 12, u'-', alt), ext(130)},
      {"Alt+! (no PC code)", press(0x31, 2, u'!', alt | shift), normal('!')},
      {"AltGr+Q typing @", press(0x51, 16, u'@', altGr), normal('@')},
      {"e acute", press(0xDE, 40, u'\u00e9'), normal(0x82)},
      {"box corner", press(0, 0, u'\u2554'), normal(0xC9)},
      {"a character outside code page 437", press(0, 0, u'\u20ac'), unknownKey},
      {"F13", press(0x7C, 100, 0), unknownKey},
      {"a key the console cannot name", press(0, 0, 0), unknownKey},
  };
  for (const auto& c : cases) {
    // The optional is compared whole, so an empty result fails its row without being dereferenced,
    // and the remaining rows still run.
    EXPECT_EQ(keyOf(c.event), std::optional(c.expected)) << c.name;
  }
}

TEST(WindowsKeys, ReleasesAndModifiersAloneGiveNoKey) {
  // Three separate checks are covered. Releases stop at once, and only that of Alt has its
  // character read, here zero. The high surrogate 0xD83D stops before any lookup. The modifier and
  // lock keys have scan codes outside the tables and are stopped by their virtual key; without
  // that check they would give unknownKey.
  const struct {
    const char* name;
    ConsoleKeyEvent event;
  } cases[] = {
      {"release of Down", {false, 0x28, 80, 0, ck::enhanced}},
      {"release of a", {false, 0x41, 30, u'a', 0}},
      {"release of Alt", {false, 0x12, 56, 0, 0}},
      {"Shift", press(0x10, 42, 0, shift)},
      {"Ctrl", press(0x11, 29, 0, ctrl)},
      {"Alt", press(0x12, 56, 0, alt)},
      {"Caps Lock", press(0x14, 58, 0, ck::capsLock)},
      {"Num Lock", press(0x90, 69, 0, ck::numLock)},
      {"Windows key", press(0x5B, 91, 0, ck::enhanced)},
      {"high surrogate", press(0, 0, 0xD83D)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keyOf(c.event), std::nullopt) << c.name;
  }
}

// Alt held while a code is typed on the keypad: the digit presses give no
// key, the character comes with the release of Alt. Alt with Down stays a
// key, also where the console does not mark it as one of the extended block.
TEST(WindowsKeys, AltKeypadCodeComesWithTheReleaseOfAlt) {
  // Virtual key 0x62 lies in the keypad digits' range 0x60 to 0x69, and Num Lock does not count as
  // a modifier, so Alt is held alone. This check must come before the scan code lookup, or scan
  // code 80 would give Alt+Down.
  EXPECT_EQ(keyOf(press(0x62, 80, 0, alt | ck::numLock)), std::nullopt);  // keypad 2
  // The same scan code with virtual key 0x28, outside the digits' range, reaches the lookup and
  // gives 160.
  EXPECT_EQ(keyOf(press(0x28, 80, 0, alt)), std::optional(ext(160)));
  // The release takes the character straight to code page 437, where U+2591 is 0xB0, without
  // looking for an Alt combination.
  EXPECT_EQ(keyOf({false, 0x12, 56, u'\u2591', 0}), std::optional(normal(0xB0)));
  // A character that code page 437 lacks still counts as a key, so the result is unknownKey and
  // not empty.
  EXPECT_EQ(keyOf({false, 0x12, 56, u'\u20ac', 0}), std::optional(unknownKey));
}

}  // namespace
}  // namespace zempral::windows
