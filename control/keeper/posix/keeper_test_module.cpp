// SPDX-License-Identifier: MIT
// A program for the keeper tests that is no module of this launcher: packed
// as SEGV.LMD it writes the start of an escape sequence and dies of a
// segmentation fault in the middle of it; as HOLD.LMD it says
// "HOLDING" and waits for a signal, as a module does in the moment after the
// exec before its own handlers are in place; as MODES.LMD it switches on
// mouse reports, focus events, bracketed paste and the application keypad
// and cursor keys, and ends; as LIMIT.LMD it shows its soft stack limit in
// KB ("STACK 64") and ends.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>

// What SEGV.LMD writes before it dies: a window title, cut off before its end.
constexpr char cutOffSequence[] = "\x1b]2;cut off";

// What MODES.LMD switches on.
constexpr char modesOn[] =
    "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[?1015h\x1b[?1004h\x1b[?2004h\x1b[?1h\x1b=";

int main(int /*argc*/, char** argv) {
  const char* name = argv[0] != nullptr ? argv[0] : "";
  if (std::strstr(name, "SEGV") != nullptr) {
    ::signal(SIGSEGV, SIG_DFL);  // no sanitizer's handler in between
    (void)!::write(STDOUT_FILENO, cutOffSequence, sizeof cutOffSequence - 1);
    ::raise(SIGSEGV);
  }
  if (std::strstr(name, "HOLD") != nullptr) {
    (void)!::write(STDOUT_FILENO, "HOLDING", 7);
    for (;;) ::pause();
  }
  if (std::strstr(name, "MODES") != nullptr) {
    (void)!::write(STDOUT_FILENO, modesOn, sizeof modesOn - 1);
    return 0;
  }
  if (std::strstr(name, "LIMIT") != nullptr) {
    rlimit stack{};
    ::getrlimit(RLIMIT_STACK, &stack);
    const std::string shown = "STACK " + std::to_string(stack.rlim_cur >> 10U);
    (void)!::write(STDOUT_FILENO, shown.data(), shown.size());
    return 0;
  }
  return 3;
}
