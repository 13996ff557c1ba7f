// SPDX-License-Identifier: MIT
#include "tests/support/hex.hpp"

namespace zempral {

std::string hexOf(std::string_view bytes) {
  // Sized in full beforehand, because putHexOf writes through a bare pointer and cannot grow the
  // string.
  std::string out(bytes.size() * 2, '\0');
  char* next = out.data();
  for (const char c : bytes) next = putHexOf(static_cast<unsigned char>(c), next);
  return out;
}

std::optional<std::string> bytesOfHex(std::string_view hex) {
  // With an even length, the pair read at 2 * i stays inside `hex`; empty input yields an empty
  // string, not nullopt.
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
