#include "terminal/profile.hpp"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace zempral {

namespace {

constexpr std::string_view sgrReset = "\x1b[0m";  // SGR reset: default colours

// The capabilities the profile reads, by their terminfo names.
constexpr std::array textCapabilities = {"smcup", "rmcup", "civis", "cnorm", "rmam",
                                         "smam",  "cup",   "ech",   "blink"};
constexpr std::array numberCapabilities = {"colors"};
constexpr std::array flagCapabilities = {"bce", "am", "xenl"};

// The place of `name` among `names`; names.size() when it is not there.
template <std::size_t size>
std::size_t indexOf(const std::array<const char*, size>& names, std::string_view name) {
  std::size_t i = 0;
  while (i < size && name != names[i]) ++i;
  return i;
}

// A terminfo string without its padding ($<5>, $<2*/>): delays are for
// hardware terminals at low speeds and are never sent as text.
std::string withoutPadding(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t end = text.find('>', i);
      if (end != std::string_view::npos) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool isScreenFamily(std::string_view term) {
  return term == "screen" || term.starts_with("screen-") || term.starts_with("screen.");
}

bool takesTrueColour(std::string_view colourTerm) {
  return colourTerm == "truecolor" || colourTerm == "24bit";
}

render::ColourMode colourModeOf(int colours) {
  if (colours >= 16) return render::ColourMode::sixteen;
  if (colours >= 8) return render::ColourMode::eight;
  return render::ColourMode::none;
}

std::string textOf(const TerminfoLookup& entry, const char* name) {
  return withoutPadding(entry.text(name).value_or(""));
}

TerminalProfile profileOfEntry(const TerminfoLookup& entry) {
  TerminalProfile profile;
  profile.enterAlternate = textOf(entry, "smcup");
  profile.leaveAlternate = textOf(entry, "rmcup");
  profile.hideCursor = textOf(entry, "civis");
  profile.showCursor = textOf(entry, "cnorm");
  profile.wrapOff = textOf(entry, "rmam");
  profile.wrapOn = textOf(entry, "smam");
  render::Vocabulary& vocabulary = profile.vocabulary;
  vocabulary.colours = colourModeOf(entry.number("colors"));
  vocabulary.blink = entry.text("blink").has_value();
  vocabulary.backColourErase = entry.flag("bce");
  vocabulary.eraseCharacters = entry.text("ech").has_value();
  // Where auto-wrap stays on, writing the last column leaves the cursor on
  // its row only on a terminal that delays the wrap (xenl).
  vocabulary.lastColumnKeepsRow =
      !profile.wrapOff.empty() || entry.flag("xenl") || !entry.flag("am");
  return profile;
}

}  // namespace

std::string TerminalProfile::startBytes() const {
  return enterAlternate + hideCursor + wrapOff;
}

std::string TerminalProfile::endBytes() const {
  return releaseBytes() + leaveAlternate;
}

std::string TerminalProfile::releaseBytes() const {
  return std::string(sgrReset) + wrapOn + showCursor;
}

std::string TerminalProfile::reclaimBytes() const {
  return hideCursor + wrapOff;
}

TerminalProfile xtermProfile() {
  TerminalProfile profile;
  profile.enterAlternate = "\x1b[?1049h";  // enter the alternate screen
  profile.leaveAlternate = "\x1b[?1049l";  // leave the alternate screen
  profile.hideCursor = "\x1b[?25l";        // hide the cursor
  profile.showCursor = "\x1b[?25h";        // show the cursor
  profile.wrapOff = "\x1b[?7l";            // auto-wrap off
  profile.wrapOn = "\x1b[?7h";             // auto-wrap on
  profile.vocabulary = {};                 // sixteen colours and blink, no erase
  return profile;
}

std::optional<TerminalProfile> profileOf(std::string_view term, std::string_view colourTerm,
                                         const TerminfoLookup* entry) {
  if (entry != nullptr && !entry->text("cup")) return std::nullopt;
  TerminalProfile profile = entry != nullptr ? profileOfEntry(*entry) : xtermProfile();
  render::Vocabulary& vocabulary = profile.vocabulary;
  if (takesTrueColour(colourTerm) && !isScreenFamily(term) &&
      vocabulary.colours != render::ColourMode::none) {
    vocabulary.colours = render::ColourMode::trueColour;
  }
  return profile;
}

std::optional<TerminfoLookup> terminfoEntry(const std::string& term) {
  int failure = 0;
  // With an error return, the library neither prints nor exits.
  if (term.empty() || setupterm(term.c_str(), STDOUT_FILENO, &failure) != OK) {
    return std::nullopt;
  }
  // The capabilities read now, in the order of their names, so that the
  // entry can be let go at once.
  struct Read {
    std::array<std::optional<std::string>, textCapabilities.size()> texts;
    std::array<int, numberCapabilities.size()> numbers{};
    std::array<bool, flagCapabilities.size()> flags{};
  };
  auto read = std::make_shared<Read>();
  for (std::size_t i = 0; i < textCapabilities.size(); ++i) {
    // tigetstr answers (char*)-1 for a name that is not a string capability;
    // every name here is one, so only an absent capability (null) is left out.
    const char* value = tigetstr(textCapabilities[i]);
    if (value != nullptr) read->texts[i] = value;
  }
  for (std::size_t i = 0; i < numberCapabilities.size(); ++i) {
    read->numbers[i] = std::max(tigetnum(numberCapabilities[i]), -1);
  }
  for (std::size_t i = 0; i < flagCapabilities.size(); ++i) {
    read->flags[i] = tigetflag(flagCapabilities[i]) > 0;
  }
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
  lookup.flag = [read](const char* name) {
    const std::size_t i = indexOf(flagCapabilities, name);
    return i < read->flags.size() && read->flags[i];
  };
  return lookup;
}

const std::optional<TerminalProfile>& terminalProfile() {
  static const std::optional<TerminalProfile> profile = [] {
    const char* term = std::getenv("TERM");
    const char* colourTerm = std::getenv("COLORTERM");
    const std::string name = term != nullptr ? term : "";
    const auto entry = terminfoEntry(name);
    return profileOf(name, colourTerm != nullptr ? colourTerm : "", entry ? &*entry : nullptr);
  }();
  return profile;
}

}  // namespace zempral
