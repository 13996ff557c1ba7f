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

std::string hexOf(std::string_view bytes) {
  std::string out(bytes.size() * 2, '\0');
  char* next = out.data();
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *next++ = digits[byte >> 4U];
    *next++ = digits[byte & 0x0FU];
  }
  return out;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t high = digitValues[static_cast<unsigned char>(hex[2 * i])];
    const std::uint8_t low = digitValues[static_cast<unsigned char>(hex[2 * i + 1])];
    if (high == notADigit || low == notADigit) return std::nullopt;
    out[i] = static_cast<char>(high * 16U + low);
  }
  return out;
}

}  // namespace zempral
