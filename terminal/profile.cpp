// SPDX-License-Identifier: MIT
#include "terminal/profile.hpp"

#include <algorithm>

namespace zempral {

namespace {

constexpr std::string_view sgrReset = "\x1b[0m";  // SGR reset: default colours

// A terminfo string without its padding ($<5>, $<2*/>): delays are for
// hardware terminals at low speeds and are never sent as text.
std::string withoutPadding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find("$<"); at != std::string_view::npos; at = text.find("$<", from)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) break;  // no padding ends: the rest is text
    out.append(text.substr(from, at - from));
    from = end + 1;
  }
  out.append(text.substr(from));
  return out;
}

bool isScreenFamily(std::string_view term) {
  return term == "screen" || term.starts_with("screen-") || term.starts_with("screen.");
}

bool takesTrueColour(std::string_view colourTerm) {
  return colourTerm == "truecolor" || colourTerm == "24bit";
}

// COLORTERM is passed on to programs in terminals that cannot show 24-bit
// colour (mlterm's 8-colour entry draws them all in the default colours), so
// it is believed only for an entry with 256 colours or the RGB or Tc flag.
bool showsManyColours(const TerminfoLookup& entry) {
  return entry.number("colors") >= 256 || entry.flag("RGB") || entry.flag("Tc");
}

render::ColourMode colourModeOf(int colours) {
  if (colours >= 16) return render::ColourMode::sixteen;
  if (colours >= 8) return render::ColourMode::eight;
  return render::ColourMode::none;
}

std::string textOf(const TerminfoLookup& entry, const char* name) {
  return withoutPadding(entry.text(name).value_or(""));
}

// The keypad back in its normal mode by the entry's rmkx, xterm's where it
// names none; the cursor keys' reset goes first where rmkx leaves them in
// their application mode (rxvt's is ESC > alone).
std::string keypadOffOf(std::string rmkx) {
  constexpr std::string_view cursorKeysOff = "\x1b[?1l";
  if (rmkx.empty()) return std::string(xtermKeypadOff);
  if (rmkx.find(cursorKeysOff) == std::string::npos) rmkx.insert(0, cursorKeysOff);
  return rmkx;
}

TerminalProfile profileOfEntry(const TerminfoLookup& entry) {
  TerminalProfile profile;
  profile.enterAlternate = textOf(entry, "smcup");
  profile.leaveAlternate = textOf(entry, "rmcup");
  profile.hideCursor = textOf(entry, "civis");
  profile.showCursor = textOf(entry, "cnorm");
  profile.wrapOff = textOf(entry, "rmam");
  profile.wrapOn = textOf(entry, "smam");
  profile.keypadOff = keypadOffOf(textOf(entry, "rmkx"));
  profile.lineDrawing = {textOf(entry, "enacs"), textOf(entry, "smacs"), textOf(entry, "rmacs"),
                         textOf(entry, "acsc")};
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

std::string TerminalProfile::abruptEndBytes() const {
  return releaseBytes() +
         "\x1b[999H"  // the cursor to the bottom row: a row past the last stops there
         "\r\n" +
         leaveAlternate;
}

std::string TerminalProfile::releaseBytes() const {
  return std::string(sgrReset) + lineDrawing.leave + wrapOn + showCursor + keypadOff +
         std::string(reportsOff);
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
  profile.keypadOff = xtermKeypadOff;
  profile.lineDrawing = {"",
                         "\x1b(0",  // the line-drawing set as G0
                         "\x1b(B",  // ASCII as G0
                         "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"};
  profile.vocabulary = {};  // sixteen colours and blink, no erase
  return profile;
}

std::optional<TerminalProfile> profileOf(std::string_view term, std::string_view colourTerm,
                                         const TerminfoLookup* entry) {
  if (entry != nullptr && !entry->text("cup")) return std::nullopt;
  TerminalProfile profile = entry != nullptr ? profileOfEntry(*entry) : xtermProfile();
  render::Vocabulary& vocabulary = profile.vocabulary;
  if (takesTrueColour(colourTerm) && !isScreenFamily(term) &&
      vocabulary.colours != render::ColourMode::none &&
      (entry == nullptr || showsManyColours(*entry))) {
    vocabulary.colours = render::ColourMode::trueColour;
  }
  return profile;
}

render::Vocabulary drawingVocabulary(const render::Vocabulary& terminal,
                                     const Environment& environment) {
  render::Vocabulary vocabulary = terminal;
  const char* noColour = environment("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') vocabulary.colours = render::ColourMode::none;
  return vocabulary;
}

}  // namespace zempral
