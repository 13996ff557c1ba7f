// A program for the keeper tests that is no module of this launcher: packed
// as SEGV.LMD it dies of a segmentation fault at once; as HOLD.LMD it says
// "HOLDING" and waits for a signal, as a module does in the moment after the
// exec before its own handlers are in place.
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main(int /*argc*/, char** argv) {
  const char* name = argv[0] != nullptr ? argv[0] : "";
  if (std::strstr(name, "SEGV") != nullptr) {
    ::signal(SIGSEGV, SIG_DFL);  // no sanitizer's handler in between
    ::raise(SIGSEGV);
  }
  if (std::strstr(name, "HOLD") != nullptr) {
    (void)!::write(STDOUT_FILENO, "HOLDING", 7);
    for (;;) ::pause();
  }
  return 3;
}
