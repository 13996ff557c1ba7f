// SPDX-License-Identifier: MIT
// Any bytes handed over as a process state are decoded or refused, never a
// crash; what is accepted encodes back to exactly the same bytes, so no
// field is read loosely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/chain/handover.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto state = zempral::decodeProcessState(bytes);
  if (state && zempral::encodeProcessState(*state) != bytes) __builtin_trap();
  return 0;
}
