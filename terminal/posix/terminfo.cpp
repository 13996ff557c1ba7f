// SPDX-License-Identifier: MIT
// The terminal profile from the system's terminal database (terminfo) and
// the environment, and the renderer's character set from the locale.
#include "terminal/posix/terminfo.hpp"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <memory>

namespace zempral {

namespace {

// The capabilities the profile reads, by their terminfo names.
constexpr std::array textCapabilities = {"smcup", "rmcup", "civis", "cnorm", "rmam",
                                         "smam",  "cup",   "ech",   "blink", "rmkx",
                                         "enacs", "smacs", "rmacs", "acsc"};
constexpr std::array numberCapabilities = {"colors"};
constexpr std::array flagCapabilities = {"bce", "am", "xenl"};

// The place of `name` among `names`; names.size() when it is not there.
template <std::size_t size>
std::size_t indexOf(const std::array<const char*, size>& names, std::string_view name) {
  std::size_t i = 0;
  while (i < size && name != names[i]) ++i;
  return i;
}

// Makes `term`'s entry the library's current one; false when it has none.
// With an error return, the library neither prints nor exits. Only the
// entry is wanted, not the terminal's modes or size: no descriptor, so that
// the library does not ask the terminal for them. The entry's user-defined
// capabilities are read, and copied, only when `userDefined` asks for them.
bool loadEntry(const std::string& term, bool userDefined) {
  constexpr int noTerminal = -1;
  int failure = 0;
  const int extendedNames = use_extended_names(userDefined ? TRUE : FALSE);
  const int found = setupterm(term.c_str(), noTerminal, &failure);
  use_extended_names(extendedNames);
  return found == OK;
}

// A flag the entry may hold among its user-defined capabilities (RGB, Tc).
// It is asked for only where the standard ones leave the answer open, so the
// entry is read once more, with its user-defined capabilities, only then.
bool userDefinedFlag(const std::string& term, const char* name) {
  if (!loadEntry(term, true)) return false;
  const bool set = tigetflag(name) > 0;
  del_curterm(cur_term);
  return set;
}

}  // namespace

std::optional<TerminfoLookup> terminfoEntry(const std::string& term) {
  // Every capability read here is a standard one.
  if (term.empty() || !loadEntry(term, false)) return std::nullopt;
  // The capabilities read now, in the order of their names, so that the
  // entry can be let go at once.
  struct Read {
    std::array<std::optional<std::string>, textCapabilities.size()> texts;
    std::array<int, numberCapabilities.size()> numbers{};
    std::array<bool, flagCapabilities.size()> flags{};
  };
  auto read = std::make_shared<Read>();
  // The entry's values through the library's own variables for them, in the
  // order of the names above: the same as looking each name up, without the
  // search through every capability name (setupterm has already made the
  // cancelled ones absent).
  const std::array<const char*, textCapabilities.size()> texts = {
      enter_ca_mode, exit_ca_mode,           cursor_invisible,      cursor_normal,    exit_am_mode,
      enter_am_mode, cursor_address,         erase_chars,           enter_blink_mode, keypad_local,
      ena_acs,       enter_alt_charset_mode, exit_alt_charset_mode, acs_chars};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] != nullptr) read->texts[i] = texts[i];
  }
  read->numbers = {std::max<int>(max_colors, -1)};
  read->flags = {back_color_erase > 0, auto_right_margin > 0, eat_newline_glitch > 0};
  del_curterm(cur_term);
  TerminfoLookup lookup;
  lookup.text = [read](const char* name) {
    const std::size_t i = indexOf(textCapabilities, name);
    return i < read->texts.size() ? read->texts[i] : std::nullopt;
  };
  lookup.number = [read](const char* name) {
    const std::size_t i = indexOf(numberCapabilities, name);
    return i < read->numbers.size() ? read->numbers[i] : -1;
  };
  lookup.flag = [read, term](const char* name) {
    const std::size_t i = indexOf(flagCapabilities, name);
    return i < read->flags.size() ? read->flags[i] : userDefinedFlag(term, name);
  };
  return lookup;
}

namespace render {

// The name of the locale says its character set almost always; only where
// it does not is the C library asked, which maps the locale's data into
// the process. The session draws in raw mode, where a line feed moves down
// only.
Options optionsFromEnvironment(const Vocabulary& vocabulary, const Environment& environment) {
  if (const auto named = charsetOfLocaleName(ctypeLocaleName(environment))) {
    return {*named, vocabulary, true};
  }
  std::setlocale(LC_CTYPE, "");
  return {charsetOf(nl_langinfo(CODESET)), vocabulary, true};
}

}  // namespace render

}  // namespace zempral
