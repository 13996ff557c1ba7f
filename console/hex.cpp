/*
 * Turns bytes into pairs of lower-case hexadecimal digits and back. Writing picks digits out of
 * one sixteen-character string; reading looks each character up in a 256-entry table filled at
 * compile time from that same string, so the two directions cannot disagree. The whole-string
 * functions size their result first and then go pair by pair through the single-byte ones. One bad
 * digit makes the whole conversion nullopt, never a partial result.
 */
#include "console/hex.hpp"

#include <array>
#include <cstdint>

namespace zempral {

namespace {

constexpr std::string_view digits = "0123456789abcdef";
constexpr std::uint8_t notADigit = 0xFF;

// The value of every byte as a lower-case hexadecimal digit, notADigit for
// the others: one look-up per character.
constexpr std::array<std::uint8_t, 256> digitValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(notADigit);
  for (std::size_t value = 0; value < digits.size(); ++value) {
    values[static_cast<unsigned char>(digits[value])] = static_cast<std::uint8_t>(value);
  }
  return values;
}();

}  // namespace

char* putHexOf(unsigned char byte, char* at) noexcept {
  at[0] = digits[byte >> 4U];
  at[1] = digits[byte & 0x0FU];
  return at + 2;
}

std::optional<unsigned char> byteOfHex(const char* at) noexcept {
  const std::uint8_t high = digitValues[static_cast<unsigned char>(at[0])];
  const std::uint8_t low = digitValues[static_cast<unsigned char>(at[1])];
  if (high == notADigit || low == notADigit) return std::nullopt;
  // Both values are at most 15, so the sum is at most 255: "c9" gives 12 * 16 + 9 = 201.
  return static_cast<unsigned char>(high * 16U + low);
}

std::string hexOf(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  char* next = out.data();
  for (const char c : bytes) next = putHexOf(static_cast<unsigned char>(c), next);
  return out;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  // An odd length is refused first, so the pair reads below never pass the end of `hex`.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = byteOfHex(hex.data() + 2 * i);
    if (!byte) return std::nullopt;
    out[i] = static_cast<char>(*byte);
  }
  return out;
}

}  // namespace zempral
