// SPDX-License-Identifier: MIT
// Text values: byte strings of 0 to 32767 code page 437 characters, all held
// in one shared text space: 64 KB for a module's own values beside room for
// the common block's two texts at their longest. Every operation returns a
// new value and raises a run-time error (5, 14 or 15) instead of returning
// a bad one.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zempral/cp437.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral {

// The shared text space: accounts for the bytes that all live text values
// hold. A value that would not fit raises error 14.
class TextSpace {
 public:
  // A module holds the common block it was handed for its whole run, so
  // the two longest texts a module may hand on leave 64 KB for its screens.
  static constexpr std::size_t commonTextRoom = 2 * 32767;
  static constexpr std::size_t capacity = 65536 + commonTextRoom;

  // The process's one text space.
  static TextSpace& process() noexcept;

  [[nodiscard]] std::size_t used() const noexcept { return used_; }
  [[nodiscard]] std::size_t available() const noexcept { return capacity - used_; }

  // Takes `bytes` from the space, or raises error 14 at `site`.
  void take(std::size_t bytes, const CallSite& site);
  void giveBack(std::size_t bytes) noexcept;

 private:
  std::size_t used_ = 0;
};

class Text {
 public:
  static constexpr std::size_t maxLength = 32767;

  Text() noexcept = default;
  // A text value holding `bytes` (code page 437 codes); 15 when longer than
  // 32767, 14 when the text space is full.
  explicit Text(std::string_view bytes, const CallSite& site = CallSite::current());
  Text(const Text& other, const CallSite& site = CallSite::current());
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  // A text value of `length` bytes that `fill` writes in place through the
  // char* it is given; 15 and 14 as above, raised before `fill` runs.
  template <typename Fill>
  [[nodiscard]] static Text made(std::size_t length, const CallSite& site, Fill&& fill) {
    Text text(length, site);
    fill(text.data());
    return text;
  }

  [[nodiscard]] std::size_t length() const noexcept { return length_; }
  [[nodiscard]] bool empty() const noexcept { return length_ == 0; }
  [[nodiscard]] std::string_view bytes() const noexcept { return {data(), length_}; }
  [[nodiscard]] std::uint8_t at(std::size_t index) const {
    return static_cast<std::uint8_t>(bytes().at(index));
  }

  friend bool operator==(const Text& a, const Text& b) noexcept { return a.bytes() == b.bytes(); }

 private:
  // Texts up to a screen row long, nearly all that the system makes, are
  // held in the value itself; longer ones in a block of their own.
  static constexpr std::size_t heldInside = 80;

  Text(std::size_t length, const CallSite& site);
  [[nodiscard]] const char* data() const noexcept {
    return outside_ != nullptr ? outside_ : inside_.data();
  }
  [[nodiscard]] char* data() noexcept { return outside_ != nullptr ? outside_ : inside_.data(); }
  void takeBytesOf(Text& other) noexcept;
  void release() noexcept;

  char* outside_ = nullptr;  // the bytes of a longer text, else null
  std::uint16_t length_ = 0;
  std::array<char, heldInside> inside_{};  // a short text's bytes, the first `length_`
};

// Join a and b; 15 when the result would be longer than 32767.
[[nodiscard]] Text join(const Text& a, const Text& b, const CallSite& site = CallSite::current());
// Compares byte by byte as unsigned codes; a shorter prefix is the smaller.
[[nodiscard]] std::strong_ordering compareText(const Text& a, const Text& b) noexcept;
// n bytes, each `code`; 5 when n < 0 or code outside 0 to 255.
[[nodiscard]] Text repeatCode(int n, int code, const CallSite& site = CallSite::current());
// n copies of the first byte of t; 5 when n < 0 (checked first) or t empty.
[[nodiscard]] Text repeatFirst(int n, const Text& t, const CallSite& site = CallSite::current());
// n blanks.
[[nodiscard]] Text spaces(int n, const CallSite& site = CallSite::current());
// The first n bytes of t (all of t when n >= its length); 5 when n < 0.
[[nodiscard]] Text leftPart(const Text& t, int n, const CallSite& site = CallSite::current());
// The last n bytes of t (all of t when n >= its length); 5 when n < 0.
[[nodiscard]] Text rightPart(const Text& t, int n, const CallSite& site = CallSite::current());
// The first byte of t; 5 when t is empty.
[[nodiscard]] int codeOf(const Text& t, const CallSite& site = CallSite::current());
// The one-byte text holding `code`; 5 when code lies outside 0 to 255.
[[nodiscard]] Text charFrom(int code, const CallSite& site = CallSite::current());

// A text value from UTF-8 source text, converted to code page 437. For the
// system's own fixed texts.
[[nodiscard]] Text textOf(std::string_view utf8, const CallSite& site = CallSite::current());
// The same for a text converted when the program was compiled
// (cp437::fixed), which needs no conversion now.
template <std::size_t capacity>
[[nodiscard]] Text textOf(const cp437::Fixed<capacity>& codes,
                          const CallSite& site = CallSite::current()) {
  return Text(codes.view(), site);
}

}  // namespace zempral
