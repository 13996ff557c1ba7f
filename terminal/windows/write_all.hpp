// SPDX-License-Identifier: MIT
// Writing all of some bytes through a Windows call that may take fewer: in
// pieces a console or pipe takes in one call, until all went out.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace zempral::windows {

// Writes all of `bytes` through `writeSome(piece, written)`, which writes
// some of `piece`, sets `written` to how many and returns false on failure.
// False when a write fails or takes nothing.
template <typename WriteSome>
[[nodiscard]] bool writeAll(std::string_view bytes, WriteSome&& writeSome) noexcept {
  constexpr std::size_t mostPerCall = 1U << 16;
  while (!bytes.empty()) {
    DWORD written = 0;
    const std::string_view piece = bytes.substr(0, std::min(bytes.size(), mostPerCall));
    if (!writeSome(piece, written) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Writes all of `bytes` to the file, pipe or console `handle` with WriteFile.
[[nodiscard]] inline bool writeAllTo(HANDLE handle, std::string_view bytes) noexcept {
  return writeAll(bytes, [handle](std::string_view piece, DWORD& written) {
    return ::WriteFile(handle, piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) !=
           FALSE;
  });
}

}  // namespace zempral::windows
