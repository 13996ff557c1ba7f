// SPDX-License-Identifier: MIT
#include "terminal/terminal_start.hpp"

#include <utility>

#include "terminal/host_words.hpp"
#include "terminal/key_decoder.hpp"

namespace zempral {

namespace {

// Turns a null result into an empty string, so an unset TERM and an empty one look the same to
// makeTerminalStart.
std::string valueOf(const Environment& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr ? value : "";
}

// The profile handed over for this TERM and COLORTERM, else the database's.
std::optional<TerminalProfile> profileFor(const TerminalStart& start, const StartFacts& facts) {
  // Reads term, colourTerm and handOver from the start, so the caller must have filled these three
  // first.
  if (start.handOver && start.handOver->profile && start.handOver->profile->term == start.term &&
      start.handOver->profile->colourTerm == start.colourTerm) {
    return start.handOver->profile->profile;
  }
  // Calling an empty std::function would throw, so a missing source counts as having no entry, and
  // profileOf then gets a null pointer.
  const auto entry = facts.terminfo ? facts.terminfo(start.term) : std::nullopt;
  return profileOf(start.term, start.colourTerm, entry ? &*entry : nullptr);
}

}  // namespace

TerminalStart makeTerminalStart(const StartFacts& facts) {
  TerminalStart start;
  start.term = valueOf(facts.environment, "TERM");
  start.colourTerm = valueOf(facts.environment, "COLORTERM");
  start.where = surroundingsFromEnvironment(facts.environment);
  start.escapeDelay = escapeDelayFromEnvironment(facts.environment);
  if (facts.handedState) start.handOver = decodeHandOver(*facts.handedState, facts.currentModes);
  // Stays in place whenever a problem is found below, so the render options always have a profile
  // to work from.
  start.profile = xtermProfile();
  // The checks run from the most basic on and stop at the first that fails, so one problem is
  // reported and a "dumb" TERM never reaches the database.
  if (!facts.onTerminal) {
    start.problem =
        hostWords("This program needs a terminal: standard input and output must be a terminal.");
  } else if (start.term.empty() || start.term == "dumb") {
    start.problem = hostWords("This program needs a terminal: TERM is not set or is \"dumb\".");
  } else if (auto profile = profileFor(start, facts)) {
    start.profile = std::move(*profile);
  } else {
    start.problem = filledIn(
        hostWords("This program needs a terminal: TERM \"%s\" cannot position the cursor."),
        {start.term});
  }
  // The profile stays the terminal's, so that a module handed it follows
  // its own NO_COLOR.
  start.renderOptions = render::optionsFromEnvironment(
      drawingVocabulary(start.profile.vocabulary, facts.environment), facts.environment);
  // Taken from the finished options, so that both parts of the result name the same character set.
  start.where.charset = start.renderOptions.charset;
  // Has to follow the assignment of renderOptions above, which replaces the whole value.
  start.renderOptions.lineDrawing = start.profile.lineDrawing;
  return start;
}

}  // namespace zempral
