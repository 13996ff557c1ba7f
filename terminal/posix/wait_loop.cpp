// SPDX-License-Identifier: MIT
#include "terminal/posix/wait_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zempral {

// Both ends must be non-blocking: drain() reads until the pipe is empty, and its last read would
// otherwise hang.
bool openQuietPipe(std::array<int, 2>& ends) noexcept {
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  return ::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) == 0;
#else
  if (::pipe(ends.data()) != 0) return false;
  for (const int fd : ends) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return true;
#endif
}

WaitLoop::WaitLoop() {
  std::array<int, 2> ends{};
  if (!openQuietPipe(ends)) {
    throw std::system_error(errno, std::generic_category(), "the session's wake-up pipe");
  }
  wakeRead_ = ends[0];
  wakeWrite_ = ends[1];
}

WaitLoop::~WaitLoop() {
  close();
}

void WaitLoop::close() noexcept {
  // The read end stands for both. Setting them to -1 below keeps the destructor, after an explicit
  // close(), from closing a descriptor number that has since been reused.
  if (wakeRead_ < 0) return;
  ::close(wakeRead_);
  ::close(wakeWrite_);
  wakeRead_ = -1;
  wakeWrite_ = -1;
}

WaitLoop::Ready WaitLoop::wait(std::optional<TimePoint> until, int input, bool watchInput,
                               int keeper) const {
  int timeout = -1;
  if (until) {
    // Rounded up, so that 0.4 ms left waits 1 ms instead of polling with 0 until the deadline. A
    // deadline already past gives 0; a distant one is cut to 1,000,000 ms, so a wait can end with
    // nothing ready before `until`.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
    timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000));
  }
  // The channel is asked for no event: an error or a hang-up comes all the same.
  std::array<pollfd, 3> watched{
      {{wakeRead_, POLLIN, 0}, {keeper, 0, 0}, {watchInput ? input : -1, POLLIN, 0}}};
  if (::poll(watched.data(), watched.size(), timeout) < 0) {
    if (errno == EINTR) return {};
    throw std::system_error(errno, std::generic_category(), "waiting for the terminal");
  }
  Ready ready;
  ready.woken = (watched[0].revents & POLLIN) != 0;
  // poll() skips a negative descriptor and leaves its revents 0, so a keeper of -1 never counts as
  // gone.
  ready.keeperGone = (watched[1].revents & (POLLERR | POLLHUP)) != 0;
  ready.input = (watched[2].revents & POLLIN) != 0;
  // Seen only while the input is watched. It can come together with `input`, when bytes are left
  // to read.
  ready.hangUp = (watched[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  return ready;
}

bool WaitLoop::waitForOutput(int output) {
  pollfd out{output, POLLOUT, 0};
  return ::poll(&out, 1, -1) >= 0 && (out.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

WaitLoop::Wakeups WaitLoop::drain() const {
  std::array<char, 64> events{};
  Wakeups found;
  ssize_t count = 0;
  while ((count = ::read(wakeRead_, events.data(), events.size())) > 0) {
    // Only the bytes of this read are searched, since older ones may follow them in the buffer.
    // Repeats merge: "wwc" sets each flag once.
    const auto end = events.begin() + count;
    found.resumed = found.resumed || std::find(events.begin(), end, 'c') != end;
    found.resized = found.resized || std::find(events.begin(), end, 'w') != end;
  }
  return found;
}

}  // namespace zempral
