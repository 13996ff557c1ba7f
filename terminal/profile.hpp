// The terminal profile: what this terminal can do, read once at start from
// the terminal database (terminfo) and the environment. It names the
// sequences that take the terminal over and give it back, and the colour
// vocabulary the renderer draws with; the renderer builds its own cursor
// moves and colour changes from that.
//
// Plain data: tests build profiles directly, or make them from a TERM, a
// COLORTERM and a table of terminfo capabilities.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/render.hpp"

namespace zempral {

struct TerminalProfile {
  std::string enterAlternate;  // smcup; empty: the terminal has no alternate screen
  std::string leaveAlternate;  // rmcup
  std::string hideCursor;      // civis
  std::string showCursor;      // cnorm
  std::string wrapOff;         // rmam
  std::string wrapOn;          // smam
  render::Vocabulary vocabulary;

  [[nodiscard]] bool alternateScreen() const noexcept { return !enterAlternate.empty(); }

  // Taking the terminal over: the alternate screen, the cursor hidden,
  // auto-wrap off.
  [[nodiscard]] std::string startBytes() const;
  // Giving it back at the end: default colours, auto-wrap on, the cursor
  // shown, the alternate screen left. A plain string, safe to write from
  // anywhere (a signal handler, another process).
  [[nodiscard]] std::string endBytes() const;
  // Giving it back at an end nobody drew (a signal, a stop, a module that
  // ended without giving it back): as endBytes(), with the cursor first put
  // on a fresh line below everything shown, so that where there is no
  // alternate screen the prompt starts under the picture.
  [[nodiscard]] std::string abruptEndBytes() const;
  // Before a child program runs: default colours, auto-wrap on, the cursor
  // shown; the alternate screen stays.
  [[nodiscard]] std::string releaseBytes() const;
  // After it: the cursor hidden and auto-wrap off again.
  [[nodiscard]] std::string reclaimBytes() const;

  friend bool operator==(const TerminalProfile&, const TerminalProfile&) = default;
};

// The built-in xterm profile, for a terminal the database does not know.
[[nodiscard]] TerminalProfile xtermProfile();

// The capabilities of one terminfo entry, looked up by their terminfo names.
struct TerminfoLookup {
  std::function<std::optional<std::string>(const char* name)> text;  // nullopt: absent
  std::function<int(const char* name)> number;                       // -1: absent
  std::function<bool(const char* name)> flag;
};

// The profile for `term` with its entry (nullptr: not in the database, the
// xterm profile) and COLORTERM; nullopt when the terminal cannot position
// the cursor.
[[nodiscard]] std::optional<TerminalProfile> profileOf(std::string_view term,
                                                       std::string_view colourTerm,
                                                       const TerminfoLookup* entry);

}  // namespace zempral
