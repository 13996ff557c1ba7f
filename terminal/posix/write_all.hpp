// SPDX-License-Identifier: MIT
// Writing all of some bytes to a descriptor: again after a signal, and, when
// the descriptor takes nothing for now, as the caller's waiting decides.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace zempral::posix {

// The result of a write that took no byte and reported no error.
inline constexpr int tookNothing = -1;

// Gives up at once on a descriptor that takes nothing for now.
inline bool neverWait() noexcept {
  return false;
}

// Writes all of `bytes` to `fd`. When `fd` takes nothing for now (EAGAIN),
// `waitForRoom()` waits as its caller wants and says whether to try again.
// Returns 0 when all went out, else the errno of the write that failed
// (EAGAIN when the waiting gave up) or tookNothing. Safe in a signal handler
// when `waitForRoom` is.
template <typename WaitForRoom>
[[nodiscard]] int writeAll(int fd, std::string_view bytes, WaitForRoom&& waitForRoom) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written == 0) return tookNothing;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EAGAIN || !waitForRoom()) return error;
  }
  return 0;
}

}  // namespace zempral::posix
