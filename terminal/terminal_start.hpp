// SPDX-License-Identifier: MIT
// The terminal's facts, read once when a module starts: from the
// environment and the terminal database on a fresh start, and from the
// hand-over of the previous module on a chained one. Everything that needs
// one of them is handed this value.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/environment.hpp"
#include "terminal/profile.hpp"
#include "terminal/render.hpp"
#include "terminal/screen_view.hpp"
#include "terminal/session_state.hpp"
#include "terminal/terminal_modes.hpp"

namespace zempral {

// The terminal database's entry for a TERM; nullopt when it has none.
using TerminfoSource = std::function<std::optional<TerminfoLookup>(const std::string& term)>;

// What the process finds at its start.
struct StartFacts {
  Environment environment;
  TerminfoSource terminfo;
  bool onTerminal = true;                       // standard input and output are terminals
  std::optional<std::string_view> handedState;  // the terminal's part of a hand-over
  TerminalModes currentModes{};                 // the terminal's modes now
};

struct TerminalStart {
  std::string term;        // TERM
  std::string colourTerm;  // COLORTERM
  Surroundings where;
  TerminalProfile profile;  // the xterm profile when the program cannot run here
  render::Options renderOptions;
  std::chrono::milliseconds escapeDelay{};
  std::optional<TerminalHandOver> handOver;  // the previous module's, when well formed
  // Why the program cannot run here, as one line for standard error.
  std::optional<std::string> problem;

  // The profile with the terminal it was made for, for the next module.
  [[nodiscard]] HandedProfile handedProfile() const { return {term, colourTerm, profile}; }
};

// The facts in `facts`, with one look at each. A chained start takes the
// profile from the hand-over when it was made for the same TERM and
// COLORTERM, and reads the terminal database only otherwise.
[[nodiscard]] TerminalStart makeTerminalStart(const StartFacts& facts);

// The facts of this process: its environment, the system's terminal
// database and its standard input and output, with `handedState` from the
// previous module on a chained start.
[[nodiscard]] TerminalStart terminalStartOfProcess(
    std::optional<std::string_view> handedState = std::nullopt);

}  // namespace zempral
