// SPDX-License-Identifier: MIT
// The byte format of what one module hands the next across exec: numbers of
// one to four bytes, little-endian, and byte strings after their length.
// Both the process state and the terminal's part of it are written with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zempral::wire {

inline void putByte(std::string& out, std::uint8_t value) {
  out.push_back(static_cast<char>(value));
}

// The `bytes` low bytes of `value`, the lowest first.
inline void putNumber(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) putByte(out, static_cast<std::uint8_t>(value >> (8 * i)));
}

// The length of `text` in `lengthBytes` bytes, then its bytes.
inline void putBytes(std::string& out, std::string_view text, int lengthBytes) {
  putNumber(out, static_cast<std::uint32_t>(text.size()), lengthBytes);
  out.append(text);
}

// Reads the fields in order; every take fails once the bytes run out, and
// the first failure sticks.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::string_view take(std::size_t n) {
    if (!ok_ || n > bytes_.size()) {
      ok_ = false;
      return {};
    }
    const auto part = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return part;
  }
  std::uint32_t number(int n) {
    const auto part = take(static_cast<std::size_t>(n));
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
      value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(part[i])) << (8 * i);
    }
    return value;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(number(1)); }
  // A byte string written by putBytes; fails when longer than `most`.
  std::string_view bytes(int lengthBytes, std::size_t most) {
    const std::size_t length = number(lengthBytes);
    if (length > most) fail();
    return take(length);
  }
  void fail() noexcept { ok_ = false; }
  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] bool atEnd() const noexcept { return bytes_.empty(); }

 private:
  std::string_view bytes_;
  bool ok_ = true;
};

}  // namespace zempral::wire
