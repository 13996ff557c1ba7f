// SPDX-License-Identifier: MIT
// Bytes as lower-case hexadecimal digits and back, for the records that
// the test programs write and the tests read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zempral {

// Two lower-case hexadecimal digits for every byte.
[[nodiscard]] std::string hexOf(std::string_view bytes);

namespace hex {

inline constexpr std::string_view digits = "0123456789abcdef";
inline constexpr std::uint8_t notADigit = 0xFF;

// The value of every byte as a lower-case hexadecimal digit, notADigit for
// the others: one look-up per character.
inline constexpr std::array<std::uint8_t, 256> digitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(notADigit);
  for (std::size_t value = 0; value < digits.size(); ++value) {
    values[static_cast<unsigned char>(digits[value])] = static_cast<std::uint8_t>(value);
  }
  return values;
}();

}  // namespace hex

// Writes the two lower-case hexadecimal digits of `byte` at `at`, which has
// room for them; the place after them.
inline char* putHexOf(unsigned char byte, char* at) noexcept {
  at[0] = hex::digits[byte >> 4U];
  at[1] = hex::digits[byte & 0x0FU];
  return at + 2;
}

// The byte that the two lower-case hexadecimal digits at `at` stand for;
// nullopt when they are not such digits.
[[nodiscard]] inline std::optional<unsigned char> byteOfHex(const char* at) noexcept {
  const std::uint8_t high = hex::digitValues[static_cast<unsigned char>(at[0])];
  const std::uint8_t low = hex::digitValues[static_cast<unsigned char>(at[1])];
  if (high == hex::notADigit || low == hex::notADigit) return std::nullopt;
  return static_cast<unsigned char>(high * 16U + low);
}
// The bytes of `hex`; nullopt for an odd length or a character that is not
// a lower-case hexadecimal digit.
[[nodiscard]] std::optional<std::string> bytesOfHex(std::string_view hex);

}  // namespace zempral
