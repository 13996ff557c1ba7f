// SPDX-License-Identifier: MIT
// libFuzzer target for the key decoder: any bytes, cut at the points the
// first byte chooses, with pauses longer than the escape delay between some
// cuts. Every byte must end up in exactly one item, key or not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "terminal/key_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using namespace std::chrono_literals;
  zempral::KeyDecoder decoder;
  auto now = zempral::KeyDecoder::TimePoint{} + 1h;
  const unsigned pattern = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t taken = 0;
  std::size_t fed = 0;
  for (std::size_t part = 0; fed < bytes.size(); ++part) {
    const std::size_t length = 1 + (pattern >> (part % 8)) % 7;
    const auto chunk = bytes.substr(fed, length);
    decoder.feed(chunk, now);
    fed += chunk.size();
    if ((pattern >> (part % 5)) & 1u) now += zempral::defaultEscapeDelay + 1ms;
    while (const auto key = decoder.next(now)) taken += key->length;
  }
  now += zempral::defaultEscapeDelay;
  while (const auto key = decoder.next(now)) taken += key->length;
  if (taken != bytes.size() || !decoder.pending().empty()) std::abort();
  return 0;
}
