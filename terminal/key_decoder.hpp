// SPDX-License-Identifier: MIT
// The key decoder: turns the bytes a VT/xterm terminal sends for key presses
// into PC key codes. Pure: bytes and the time they arrived go in, keys come
// out; it never reads the terminal itself.
//
// Every byte fed in ends up in exactly one decoded item, in order: a key, or
// bytes that carry none (mouse reports and the markers around a paste, which
// a terminal sends when another program left those modes on). A sequence
// that may still grow (a lone ESC, half an escape sequence or UTF-8
// character) waits until more bytes come or until the escape delay has passed
// since the last bytes arrived; then it is taken as it stands.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_code.hpp"
#include "terminal/environment.hpp"

namespace zempral {

// Delivered for a complete sequence that names no key the PC has (an
// unknown function key, a character outside code page 437), so that a wait
// for any key still ends.
inline constexpr KeyCode unknownKey = KeyCode::extended(0);

// One key, or none, and the number of bytes it took.
struct DecodedKey {
  std::optional<KeyCode> key;  // nullopt: a mouse report or paste marker, no key
  std::size_t length = 0;

  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

// Decodes the key at the front of `bytes` (not empty). Returns nullopt when
// the bytes may be the start of a longer key and `settled` is false; when
// `settled` is true, no more bytes are coming for it and a key always comes.
[[nodiscard]] std::optional<DecodedKey> decodeFront(std::string_view bytes, bool settled);

// Long enough for the bytes of one key to cross a slow ssh link apart; no
// key of the program needs a lone Escape quickly.
inline constexpr std::chrono::milliseconds defaultEscapeDelay{200};

// The least a partial key waits, with any delay, 0 included: bytes that
// arrived together are all read within it, one by one, so that a delay of 0
// decides from the bytes already there and still takes their sequence
// whole.
inline constexpr std::chrono::milliseconds bytesAlreadyThere{1};

// The escape delay from ESCDELAY in `environment` (milliseconds, 0 to
// 10000), else the default.
[[nodiscard]] std::chrono::milliseconds escapeDelayFromEnvironment(const Environment& environment);

class KeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit KeyDecoder(std::chrono::milliseconds escapeDelay = defaultEscapeDelay)
      : escapeDelay_(std::max(escapeDelay, bytesAlreadyThere)) {}

  // Appends bytes read from the terminal at `now`.
  void feed(std::string_view bytes, TimePoint now);
  // Takes the next item, key or not, if one is complete at `now`.
  [[nodiscard]] std::optional<DecodedKey> next(TimePoint now);
  // Whether next(now) would give an item.
  [[nodiscard]] bool ready(TimePoint now) const;
  // Takes the next key complete at `now`, dropping the items before it that
  // carry no key.
  [[nodiscard]] std::optional<KeyCode> takeKey(TimePoint now);
  // Drops the complete items at the front that carry no key; then whether a
  // key is complete at `now`.
  [[nodiscard]] bool keyReady(TimePoint now);
  // When a waiting partial key will be taken as it stands; nullopt when
  // nothing waits.
  [[nodiscard]] std::optional<TimePoint> deadline() const;
  // Drops every byte fed and not yet taken.
  void clear() noexcept {
    buffer_.clear();
    start_ = 0;
  }
  // The bytes fed but not yet delivered as keys.
  [[nodiscard]] std::string_view pending() const noexcept {
    return std::string_view(buffer_).substr(start_);
  }

 private:
  [[nodiscard]] bool settled(TimePoint now) const { return now - lastFeed_ >= escapeDelay_; }

  std::chrono::milliseconds escapeDelay_;
  std::string buffer_;
  std::size_t start_ = 0;
  TimePoint lastFeed_{};
};

}  // namespace zempral
