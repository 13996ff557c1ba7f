// SPDX-License-Identifier: MIT
#include <termios.h>
#include <unistd.h>

#include "terminal/posix/terminfo.hpp"
#include "terminal/terminal_start.hpp"

namespace zempral {

// Gathers what the process itself can tell about its terminal into one StartFacts, which
// makeTerminalStart turns into the result.
TerminalStart terminalStartOfProcess(std::optional<std::string_view> handedState) {
  StartFacts facts;
  facts.environment = processEnvironment();
  facts.terminfo = terminfoEntry;
  // Both must be terminals: with output piped to a file this is false.
  facts.onTerminal = ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0;
  facts.handedState = handedState;
  (void)::tcgetattr(STDIN_FILENO, &facts.currentModes);
  return makeTerminalStart(facts);
}

}  // namespace zempral
