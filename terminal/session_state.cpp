#include "terminal/session_state.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <tuple>

#include "console/hex.hpp"

namespace zempral {

namespace {

// The state is five text lines and, from a module that knows it, a sixth:
//   zempral-terminal 1
//   termios IFLAG OFLAG CFLAG LFLAG ISPEED OSPEED CC-HEX
//   size CHANGED ROWS COLUMNS
//   pending HEX
//   shown HEX-OF-CELLS or -
//   profile TERM COLORTERM COLOURS FLAGS SMCUP RMCUP CIVIS CNORM RMAM SMAM
// The profile's texts are in hex, "-" when empty; COLOURS is the colour
// mode's number, FLAGS the vocabulary's switches as bits.
constexpr std::string_view stateMagic = "zempral-terminal 1";
constexpr std::size_t linesBeforeProfile = 5;

// Appends a blank and the decimal digits of `value`.
template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out += ' ';
  out.append(digits, end);
}

// Reads the words of one line, separated by single blanks.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  std::string_view word() {
    if (!ok_ || rest_.empty()) {
      ok_ = false;
      return {};
    }
    const auto blank = rest_.find(' ');
    const auto found = rest_.substr(0, blank);
    rest_.remove_prefix(blank == std::string_view::npos ? rest_.size() : blank + 1);
    return found;
  }
  template <typename Number>
  Number number() {
    const auto digits = word();
    Number value{};
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc{} || end != digits.data() + digits.size()) ok_ = false;
    return value;
  }
  // Whether every word was read as asked and none is left over.
  [[nodiscard]] bool done() const noexcept { return ok_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// The next line of `rest`, taken off it with its line end.
std::string_view takeLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  const auto line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

void appendSettings(std::string& out, const termios& settings) {
  out += "termios";
  for (const tcflag_t flags :
       {settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag}) {
    appendNumber(out, flags);
  }
  appendNumber(out, cfgetispeed(&settings));
  appendNumber(out, cfgetospeed(&settings));
  out += ' ';
  out +=
      hexOf(std::string_view(reinterpret_cast<const char*>(settings.c_cc), sizeof(settings.c_cc)));
}

// The settings of a "termios" line laid over `base`, the terminal's present
// settings (which keep any field the line does not carry).
std::optional<termios> settingsOf(std::string_view line, termios base) {
  Words words(line);
  const bool named = words.word() == "termios";
  const auto iflag = words.number<tcflag_t>();
  const auto oflag = words.number<tcflag_t>();
  const auto cflag = words.number<tcflag_t>();
  const auto lflag = words.number<tcflag_t>();
  const auto ispeed = words.number<speed_t>();
  const auto ospeed = words.number<speed_t>();
  const auto ccBytes = bytesOfHex(words.word());
  if (!named || !words.done() || !ccBytes || ccBytes->size() != sizeof(base.c_cc)) {
    return std::nullopt;
  }
  // The speeds first: where the C library keeps them in the flags as well,
  // the flags as written win, so that a state always reads back the same.
  cfsetispeed(&base, ispeed);
  cfsetospeed(&base, ospeed);
  base.c_iflag = iflag;
  base.c_oflag = oflag;
  base.c_cflag = cflag;
  base.c_lflag = lflag;
  std::memcpy(base.c_cc, ccBytes->data(), ccBytes->size());
  return base;
}

// Appends the character and the attribute of every cell in hexadecimal.
void appendHexOfCells(std::string& out, const TextScreen::Cells& cells) {
  const std::size_t at = out.size();
  out.resize(at + 4 * cells.size());
  char* next = out.data() + at;
  for (const Cell& cell : cells) next = putHexOf(cell.attribute, putHexOf(cell.character, next));
}

// Reads the cells of `hex` into `cells`; false when it holds other than
// one character and one attribute for each.
bool readCells(std::string_view hex, TextScreen::Cells& cells) {
  if (hex.size() != 4 * cells.size()) return false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const auto character = byteOfHex(hex.data() + 4 * i);
    const auto attribute = byteOfHex(hex.data() + 4 * i + 2);
    if (!character || !attribute) return false;
    cells[i] = Cell{*character, *attribute};
  }
  return true;
}

// The size line; a window's size is two 16-bit counts, as the terminal
// reports it.
bool readSizes(std::string_view line, TerminalHandOver& handOver) {
  Words words(line);
  const bool named = words.word() == "size";
  const auto changed = words.number<unsigned>();
  handOver.foundSize.rows = words.number<std::uint16_t>();
  handOver.foundSize.columns = words.number<std::uint16_t>();
  handOver.sizeChanged = changed == 1;
  return named && changed <= 1 && words.done();
}

// The rest of `line` after `name` and a blank; nullopt when it starts otherwise.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line.substr(0, name.size()) != name ||
      line[name.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(name.size() + 1);
}

std::string hexOrDash(std::string_view bytes) {
  return bytes.empty() ? "-" : hexOf(bytes);
}

std::optional<std::string> bytesOfHexOrDash(std::string_view word) {
  if (word == "-") return std::string();
  if (word.empty()) return std::nullopt;
  return bytesOfHex(word);
}

// The profile's texts, in the order of the profile line.
template <typename Profile>
auto profileTexts(Profile& profile) {
  return std::array{&profile.enterAlternate, &profile.leaveAlternate, &profile.hideCursor,
                    &profile.showCursor,     &profile.wrapOff,        &profile.wrapOn};
}

enum VocabularyBit : unsigned {
  blinkBit = 1,
  eraseBit = 2,
  eraseCharactersBit = 4,
  keepsRowBit = 8
};

void appendProfile(std::string& out, const HandedProfile& handed) {
  out += "profile ";
  out += hexOrDash(handed.term);
  out += ' ';
  out += hexOrDash(handed.colourTerm);
  const render::Vocabulary& vocabulary = handed.profile.vocabulary;
  appendNumber(out, static_cast<unsigned>(vocabulary.colours));
  appendNumber(out, (vocabulary.blink ? blinkBit : 0u) |
                        (vocabulary.backColourErase ? eraseBit : 0u) |
                        (vocabulary.eraseCharacters ? eraseCharactersBit : 0u) |
                        (vocabulary.lastColumnKeepsRow ? keepsRowBit : 0u));
  for (const std::string* text : profileTexts(handed.profile)) {
    out += ' ';
    out += hexOrDash(*text);
  }
}

std::optional<HandedProfile> readProfile(std::string_view line) {
  Words words(line);
  const bool named = words.word() == "profile";
  const auto term = bytesOfHexOrDash(words.word());
  const auto colourTerm = bytesOfHexOrDash(words.word());
  const auto colours = words.number<unsigned>();
  const auto flags = words.number<unsigned>();
  if (!named || !term || !colourTerm ||
      colours > static_cast<unsigned>(render::ColourMode::trueColour) || flags > 15) {
    return std::nullopt;
  }
  HandedProfile handed{*term, *colourTerm, {}};
  render::Vocabulary& vocabulary = handed.profile.vocabulary;
  vocabulary.colours = static_cast<render::ColourMode>(colours);
  vocabulary.blink = (flags & blinkBit) != 0;
  vocabulary.backColourErase = (flags & eraseBit) != 0;
  vocabulary.eraseCharacters = (flags & eraseCharactersBit) != 0;
  vocabulary.lastColumnKeepsRow = (flags & keepsRowBit) != 0;
  for (std::string* text : profileTexts(handed.profile)) {
    auto bytes = bytesOfHexOrDash(words.word());
    if (!bytes) return std::nullopt;
    *text = std::move(*bytes);
  }
  if (!words.done()) return std::nullopt;
  return handed;
}

}  // namespace

std::string encodeHandOver(const TerminalHandOver& handOver) {
  constexpr std::size_t roughSize = 512;  // all lines but the cells, as a rule
  std::string out;
  out.reserve(roughSize + 4 * std::tuple_size_v<TextScreen::Cells> + 2 * handOver.pending.size());
  out += stateMagic;
  out += '\n';
  appendSettings(out, handOver.original);
  out += "\nsize";
  appendNumber(out, handOver.sizeChanged ? 1 : 0);
  appendNumber(out, handOver.foundSize.rows);
  appendNumber(out, handOver.foundSize.columns);
  out += "\npending ";
  out += hexOf(handOver.pending);
  out += "\nshown ";
  if (handOver.shown) {
    appendHexOfCells(out, *handOver.shown);
  } else {
    out += '-';
  }
  out += '\n';
  if (handOver.profile) {
    appendProfile(out, *handOver.profile);
    out += '\n';
  }
  return out;
}

std::optional<TerminalHandOver> decodeHandOver(std::string_view state, const termios& current) {
  if (takeLine(state) != stateMagic) return std::nullopt;
  // Built in place: the screen's cells are copied nowhere on the way.
  std::optional<TerminalHandOver> decoded(std::in_place);
  TerminalHandOver& handOver = *decoded;
  const auto settings = settingsOf(takeLine(state), current);
  if (!settings || !readSizes(takeLine(state), handOver)) return std::nullopt;
  handOver.original = *settings;
  const auto pendingHex = valueOf(takeLine(state), "pending");
  const auto shownHex = valueOf(takeLine(state), "shown");
  if (!pendingHex || !shownHex) return std::nullopt;
  auto pending = bytesOfHex(*pendingHex);
  if (!pending) return std::nullopt;
  handOver.pending = std::move(*pending);
  if (*shownHex != "-" && !readCells(*shownHex, handOver.shown.emplace())) return std::nullopt;
  const auto profileLine = takeLine(state);
  if (!profileLine.empty()) {
    handOver.profile = readProfile(profileLine);
    if (!handOver.profile) return std::nullopt;
  }
  return decoded;
}

std::optional<TerminalProfile> handedProfile(std::string_view state, std::string_view term,
                                             std::string_view colourTerm) {
  if (takeLine(state) != stateMagic) return std::nullopt;
  for (std::size_t line = 1; line < linesBeforeProfile; ++line) takeLine(state);
  auto handed = readProfile(takeLine(state));
  if (!handed || handed->term != term || handed->colourTerm != colourTerm) return std::nullopt;
  return std::move(handed->profile);
}

}  // namespace zempral
