// SPDX-License-Identifier: MIT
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

// What a program run on this terminal may have switched on and a shell does
// not expect: mouse reports of every kind and their encodings, focus events
// and bracketed paste, each switched off by its xterm private mode.
inline constexpr std::string_view reportsOff =
    "\x1b[?9l"      // X10 mouse reports
    "\x1b[?1000l"   // button presses and releases
    "\x1b[?1001l"   // highlight tracking
    "\x1b[?1002l"   // movement with a button held
    "\x1b[?1003l"   // any movement
    "\x1b[?1005l"   // UTF-8 coordinates
    "\x1b[?1006l"   // SGR coordinates
    "\x1b[?1015l"   // urxvt coordinates
    "\x1b[?1016l"   // SGR pixel coordinates
    "\x1b[?1004l"   // focus events
    "\x1b[?2004l";  // bracketed paste
// The keypad and the cursor keys back to their normal mode, where the
// terminal database names no sequence for it.
inline constexpr std::string_view xtermKeypadOff = "\x1b[?1l\x1b>";

struct TerminalProfile {
  std::string enterAlternate;       // smcup; empty: the terminal has no alternate screen
  std::string leaveAlternate;       // rmcup
  std::string hideCursor;           // civis
  std::string showCursor;           // cnorm
  std::string wrapOff;              // rmam
  std::string wrapOn;               // smam
  std::string keypadOff;            // rmkx, or xtermKeypadOff
  render::LineDrawing lineDrawing;  // enacs, smacs, rmacs, acsc
  render::Vocabulary vocabulary;

  [[nodiscard]] bool alternateScreen() const noexcept { return !enterAlternate.empty(); }

  // Taking the terminal over: the alternate screen, the cursor hidden,
  // auto-wrap off.
  [[nodiscard]] std::string startBytes() const;
  // Giving it back at the end: as releaseBytes(), then the alternate
  // screen left. A plain string, safe to write from
  // anywhere (a signal handler, another process).
  [[nodiscard]] std::string endBytes() const;
  // Giving it back at an end nobody drew (a signal, a stop, a module that
  // ended without giving it back): as endBytes(), with the cursor first put
  // on a fresh line below everything shown, so that where there is no
  // alternate screen the prompt starts under the picture.
  [[nodiscard]] std::string abruptEndBytes() const;
  // Before a child program runs: default colours, the normal character set,
  // auto-wrap on, the cursor shown, the keypad and the reports off (see
  // reportsOff); the alternate screen stays.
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

// The vocabulary the screen is drawn with on a terminal of `terminal`:
// attributes only (bold, blink, reverse video, as without colours) where the
// user asks for no colour (NO_COLOR set and not empty), else the terminal's.
[[nodiscard]] render::Vocabulary drawingVocabulary(const render::Vocabulary& terminal,
                                                   const Environment& environment);

}  // namespace zempral
