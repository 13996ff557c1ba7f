// SPDX-License-Identifier: MIT
#include "terminal/posix/raw_mode.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "console/host.hpp"
#include "terminal/posix/terminfo.hpp"
#include "terminal/profile.hpp"
#include "zempral/text_screen.hpp"

namespace zempral {

namespace {

// Derives and applies a session's input settings, and reads or requests its window size. ICRNL in
// the settings as found links two functions: rawModeOf makes the driver swap CR and LF, and
// keyByteOf undoes that for each byte read, so both need the same original settings. No function
// here keeps state between calls.
bool swapsLineEnds(const termios& original) noexcept {
  return (original.c_iflag & ICRNL) != 0;
}

}  // namespace

termios rawModeOf(const termios& original) {
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);  // ISIG stays
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  // Must come after the clearing above, which removes both flags.
  if (swapsLineEnds(original)) raw.c_iflag |= ICRNL | INLCR;
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the renderer sends CR LF itself
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

char keyByteOf(char byte, const termios& original) noexcept {
  if (!swapsLineEnds(original)) return byte;
  // Enter sends CR, the driver queues LF, and this gives CR back; Ctrl+J goes the opposite way.
  if (byte == '\n') return '\r';
  if (byte == '\r') return '\n';
  return byte;
}

void enterRawMode(int input, const termios& original) {
  const termios raw = rawModeOf(original);
  if (::tcsetattr(input, TCSANOW, &raw) != 0 && errno == EIO) terminalGone("EIO");
}

render::Size querySize(int fd) {
  winsize size{};
  // A successful call that reports 0 rows or columns counts as unknown too.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return {TextScreen::rows, TextScreen::columns};
  }
  return {size.ws_row, size.ws_col};
}

TerminalName terminalNameOf(int fd) noexcept {
  TerminalName name{};
#ifdef __linux__
  // The link in /proc opens the device itself, like its name in /dev, and
  // is made without the system calls a search for that name takes.
  constexpr std::string_view ownLinks = "/proc/self/fd/";
  std::copy(ownLinks.begin(), ownLinks.end(), name.begin());
  // The last byte is held back, so the zero fill still ends the name.
  const auto end = name.data() + name.size() - 1;
  if (fd >= 0 && std::to_chars(name.data() + ownLinks.size(), end, fd).ec == std::errc{}) {
    return name;
  }
  // Wipes the prefix copied above, so a negative fd gives the empty name that openWithoutWaiting
  // refuses.
  name.fill('\0');
#else
  if (::ttyname_r(fd, name.data(), name.size()) != 0) name.fill('\0');
#endif
  return name;
}

int openWithoutWaiting(const TerminalName& name) noexcept {
  if (name[0] == '\0') return -1;
  return ::open(name.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// With 25 rows and 80 columns needed, 24 x 100 becomes 25 x 100.
render::Size sizeToAskFor(render::Size found) noexcept {
  return {std::max(found.rows, TextScreen::rows), std::max(found.columns, TextScreen::columns)};
}

std::string windowSizeRequest(render::Size size) {
  return "\x1b[8;" + std::to_string(size.rows) + ';' + std::to_string(size.columns) + 't';
}

void clearNonBlocking(int fd) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  // A failed F_GETFL gives -1, which has every bit set, hence the sign test first.
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void terminalGone(const char* what) {
  throw ConsoleGone(std::string("the terminal has gone away: ") + what);
}

}  // namespace zempral
