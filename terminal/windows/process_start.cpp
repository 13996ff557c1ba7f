// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.hpp"
#include "terminal/terminal_start.hpp"
#include "terminal/windows/session.hpp"

namespace zempral {

// The console has one profile and draws in UTF-8; the program finds out
// whether it can run here when the session takes the console over.
TerminalStart terminalStartOfProcess(std::optional<std::string_view> handedState) {
  const Environment environment = processEnvironment();
  TerminalStart start;
  start.where = surroundingsFromEnvironment(environment);
  start.escapeDelay = escapeDelayFromEnvironment(environment);
  start.profile = windowsConsoleProfile();
  start.renderOptions = {render::Charset::utf8,
                         drawingVocabulary(start.profile.vocabulary, environment)};
  if (handedState) start.handOver = decodeHandOver(*handedState, ConsoleModes{});
  return start;
}

}  // namespace zempral
