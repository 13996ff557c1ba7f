// SPDX-License-Identifier: MIT
#include "terminal/terminal_start.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/fake_environment.hpp"

namespace zempral {
namespace {

using render::ColourMode;

// A start on xterm-256color with `variables` added to TERM, and with the
// hand-over `handed` when given.
TerminalStart startWith(std::map<std::string, std::string> variables,
                        const std::string* handed = nullptr) {
  variables.emplace("TERM", "xterm-256color");
  StartFacts facts;
  facts.environment = environmentOf(std::move(variables));
  if (handed != nullptr) facts.handedState = *handed;
  return makeTerminalStart(facts);
}

// NO_COLOR, set and not empty, leaves bold, blink and reverse video; the
// profile stays the terminal's, so that the next module decides by its own
// environment, whatever the module that handed it over had.
TEST(TerminalStart, NoColourDrawsWithAttributesOnly) {
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    ColourMode drawn;
  } cases[] = {
      {"not set", {}, ColourMode::sixteen},
      {"empty", {{"NO_COLOR", ""}}, ColourMode::sixteen},
      {"set", {{"NO_COLOR", "1"}}, ColourMode::none},
      {"set, with 24-bit colour",
       {{"NO_COLOR", "yes"}, {"COLORTERM", "truecolor"}},
       ColourMode::none},
  };
  for (const auto& c : cases) {
    const TerminalStart fresh = startWith(c.variables);
    EXPECT_EQ(fresh.renderOptions.vocabulary.colours, c.drawn) << c.name;
    EXPECT_TRUE(fresh.renderOptions.vocabulary.blink) << c.name;
    EXPECT_NE(fresh.handedProfile().profile.vocabulary.colours, ColourMode::none) << c.name;

    TerminalHandOver handOver;
    handOver.profile = startWith({}).handedProfile();
    handOver.profile->colourTerm = fresh.colourTerm;
    handOver.profile->profile.hideCursor = "handed";  // tells the handed profile from a new one
    const std::string handed = encodeHandOver(handOver);
    const TerminalStart chained = startWith(c.variables, &handed);
    ASSERT_EQ(chained.profile.hideCursor, "handed") << c.name;
    EXPECT_EQ(chained.renderOptions.vocabulary.colours, c.drawn) << c.name << ", handed on";
  }
}

}  // namespace
}  // namespace zempral
