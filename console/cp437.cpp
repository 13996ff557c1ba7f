// SPDX-License-Identifier: MIT
#include "zempral/cp437.hpp"

namespace zempral::cp437 {

std::string fromUtf8(std::string_view utf8) {
  // Each character takes at least one UTF-8 byte and becomes one code, so the input's size is
  // always enough.
  std::string out(utf8.size(), '\0');
  out.resize(convertUtf8(utf8, out.data()));
  return out;
}

void appendUtf8(std::string& out, char32_t character) {
  std::array<char, 4> bytes{};
  out.append(bytes.data(), encodeUtf8(character, bytes));
}

}  // namespace zempral::cp437
