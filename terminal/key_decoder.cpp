// SPDX-License-Identifier: MIT
#include "terminal/key_decoder.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "terminal/pc_keys.hpp"
#include "zempral/cp437.hpp"

namespace zempral {

namespace {

constexpr char esc = '\x1b';
// A CSI or SS3 sequence longer than this is no key: taken whole as unknown.
constexpr std::size_t longestSequence = 32;

using pc::Key;
namespace mod = pc::modifier;

std::uint8_t byteAt(std::string_view bytes, std::size_t index) {
  return static_cast<std::uint8_t>(bytes[index]);
}

DecodedKey named(Key key, unsigned modifiers, std::size_t length) {
  return {pc::keyCodeOf(key, modifiers), length};
}

DecodedKey unknown(std::size_t length) {
  return {unknownKey, length};
}

DecodedKey noKey(std::size_t length) {
  return {std::nullopt, length};
}

// A byte below 128 on its own: the PC gives Backspace for DEL (127) and
// Ctrl+@ (extended 3) for NUL; everything else keeps its code.
KeyCode plainKey(std::uint8_t byte) {
  if (byte == 0) return KeyCode::extended(3);
  if (byte == 0x7F) return KeyCode::normal(8);
  return KeyCode::normal(byte);
}

KeyCode characterKey(char32_t character) {
  const auto code = cp437::codeOf(character);
  if (!code || *code == 0) return unknownKey;
  return KeyCode::normal(*code);
}

// A byte that starts no UTF-8 character, or one typed alone: taken as
// Latin-1, the usual 8-bit character set of a terminal without UTF-8.
DecodedKey latin1(std::uint8_t byte) {
  return {characterKey(byte), 1};
}

std::optional<DecodedKey> decodeUtf8(std::string_view bytes, bool settled) {
  const std::uint8_t lead = byteAt(bytes, 0);
  const auto start = cp437::utf8LeadOf(lead);
  if (!start) return latin1(lead);
  const std::size_t extra = start->extra;
  char32_t value = start->value;
  for (std::size_t i = 1; i <= extra; ++i) {
    if (i >= bytes.size()) {
      if (!settled) return std::nullopt;
      return i == 1 ? latin1(lead) : unknown(i);
    }
    const std::uint8_t next = byteAt(bytes, i);
    if ((next & 0xC0u) != 0x80u) return i == 1 ? latin1(lead) : unknown(i);
    value = (value << 6) | (next & 0x3Fu);
  }
  return DecodedKey{start->accepts(value) ? characterKey(value) : unknownKey, extra + 1};
}

// The numeric parameters of a CSI or SS3 sequence; nullopt when they hold
// anything but digits and semicolons. An empty parameter counts as 1.
std::optional<std::vector<int>> parametersOf(std::string_view text) {
  std::vector<int> values;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = std::min(text.find(';', pos), text.size());
    const std::string_view field = text.substr(pos, end - pos);
    int value = 1;
    if (!field.empty()) {
      const auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (error != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
    }
    values.push_back(value);
    if (end == text.size()) return values;
    pos = end + 1;
  }
}

// xterm's modifier parameter: 1 + Shift 1 | Alt 2 | Ctrl 4 | Meta 8.
unsigned modifiersOf(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  return static_cast<unsigned>(parameter - 1);
}

// The key of a letter final byte of CSI or SS3 (ESC [ A, ESC O P, ...).
std::optional<Key> letterKey(char final) {
  switch (final) {
    case 'A':
      return Key::up;
    case 'B':
      return Key::down;
    case 'C':
      return Key::right;
    case 'D':
      return Key::left;
    case 'H':
      return Key::home;
    case 'F':
      return Key::end;
    case 'E':
    case 'G':
      return Key::centre;
    case 'P':
      return Key::f1;
    case 'Q':
      return Key::f2;
    case 'R':
      return Key::f3;
    case 'S':
      return Key::f4;
    case 'Z':
      return Key::tab;  // back tab: Shift+Tab
    default:
      return std::nullopt;
  }
}

// The key of ESC [ n ~ (and the rxvt forms ending in $ ^ @).
std::optional<Key> tildeKey(int number) {
  if (number >= 11 && number <= 15) return pc::functionKey(number - 10);  // F1-F5
  if (number >= 17 && number <= 21) return pc::functionKey(number - 11);  // F6-F10
  if (number == 23 || number == 24) return pc::functionKey(number - 12);  // F11, F12
  switch (number) {
    case 1:
    case 7:
      return Key::home;
    case 2:
      return Key::insert;
    case 3:
      return Key::del;
    case 4:
    case 8:
      return Key::end;
    case 5:
      return Key::pageUp;
    case 6:
      return Key::pageDown;
    default:
      return std::nullopt;
  }
}

// rxvt's shifted and control arrows: ESC [ a (Shift+Up), ESC O a (Ctrl+Up).
std::optional<Key> rxvtArrow(char final) {
  if (final < 'a' || final > 'd') return std::nullopt;
  return letterKey(static_cast<char>(final - 'a' + 'A'));
}

// The application keypad's character keys: ESC O M (Enter), ESC O j to y.
std::optional<KeyCode> keypadKey(char final) {
  if (final == 'M') return KeyCode::normal('\r');
  if (final == 'X') return KeyCode::normal('=');
  constexpr std::string_view keypad = "*+,-./0123456789";  // ESC O j to ESC O y
  if (final >= 'j' && final <= 'y') {
    return KeyCode::normal(
        static_cast<std::uint8_t>(keypad[static_cast<std::size_t>(final - 'j')]));
  }
  return std::nullopt;
}

// Reports a terminal sends on its own once a mode is on, not for a key:
// SGR mouse (CSI < b ; x ; y M or m), urxvt mouse (CSI b ; x ; y M), focus
// in and out (CSI I, CSI O) and the bracketed-paste markers (CSI 200 ~ and
// CSI 201 ~; the pasted bytes between them are keys as if typed).
bool isReport(std::string_view text, char final) {
  if (text.empty()) return final == 'I' || final == 'O';
  const bool sgr = text.front() == '<';
  const auto parameters = parametersOf(sgr ? text.substr(1) : text);
  if (!parameters) return false;
  if (final == 'M' || (sgr && final == 'm')) return parameters->size() == 3;
  return final == '~' && parameters->size() == 1 &&
         ((*parameters)[0] == 200 || (*parameters)[0] == 201);
}

// xterm's X10 mouse report: ESC [ M and three raw bytes (button, column,
// row), whatever their values. Cut short, the part that came carries no key.
constexpr std::size_t x10ReportLength = 6;

std::optional<DecodedKey> x10MouseReport(std::string_view bytes, bool settled) {
  if (bytes.size() >= x10ReportLength) return noKey(x10ReportLength);
  return settled ? std::optional(noKey(bytes.size())) : std::nullopt;
}

// A complete CSI sequence: its parameter text and final byte.
DecodedKey csiKey(std::string_view text, char final, std::size_t length) {
  if (isReport(text, final)) return noKey(length);
  const auto parameters = parametersOf(text);
  if (!parameters) return unknown(length);
  const std::vector<int>& p = *parameters;
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    const auto key = tildeKey(p[0]);
    if (!key) return unknown(length);
    unsigned modifiers = p.size() > 1 ? modifiersOf(p[1]) : 0;
    if (final == '$') modifiers |= mod::shift;
    if (final == '^') modifiers |= mod::ctrl;
    if (final == '@') modifiers |= mod::ctrl | mod::shift;
    return named(*key, modifiers, length);
  }
  if (const auto arrow = rxvtArrow(final); arrow && text.empty()) {
    return named(*arrow, mod::shift, length);
  }
  const auto key = letterKey(final);
  if (!key) return unknown(length);
  // ESC [ 1 ; 5 A, and the older ESC [ 5 A.
  unsigned modifiers = modifiersOf(p.size() > 1 ? p[1] : (text.empty() ? 1 : p[0]));
  if (final == 'Z') modifiers |= mod::shift;
  return named(*key, modifiers, length);
}

DecodedKey ss3Key(std::string_view text, char final, std::size_t length) {
  const auto parameters = parametersOf(text);
  if (!parameters) return unknown(length);
  if (const auto keypad = keypadKey(final)) return {*keypad, length};
  if (const auto arrow = rxvtArrow(final)) return named(*arrow, mod::ctrl, length);
  const auto key = letterKey(final);
  if (!key || final == 'Z') return unknown(length);
  const std::vector<int>& p = *parameters;
  unsigned modifiers = modifiersOf(p.size() > 1 ? p[1] : (text.empty() ? 1 : p[0]));
  return named(*key, modifiers, length);
}

// ESC and one more byte, typed together: Alt and that key. Without a PC Alt
// code for it, the key alone.
DecodedKey altKey(std::uint8_t byte) {
  if (const auto alt = pc::altKeyOf(byte)) return {*alt, 2};
  return {plainKey(byte), 2};
}

// The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
std::optional<DecodedKey> linuxFunctionKey(std::string_view bytes, bool settled) {
  if (bytes.size() < 4) return settled ? std::optional(unknown(bytes.size())) : std::nullopt;
  const char final = bytes[3];
  if (final >= 'A' && final <= 'E') return named(pc::functionKey(final - 'A' + 1), 0, 4);
  return unknown(final >= 0x40 && final <= 0x7E ? 4 : 3);
}

// A control sequence: ESC [ or ESC O, parameters, intermediates, a final
// byte. Taken whole when complete; when cut short by a byte that cannot
// belong to it, the part before that byte is one unknown key.
std::optional<DecodedKey> decodeSequence(std::string_view bytes, bool settled) {
  const bool csi = bytes[1] == '[';
  if (csi && bytes.size() > 2 && bytes[2] == '[') return linuxFunctionKey(bytes, settled);
  if (csi && bytes.size() > 2 && bytes[2] == 'M') return x10MouseReport(bytes, settled);
  std::size_t i = 2;
  while (i < bytes.size() && byteAt(bytes, i) >= 0x30 && byteAt(bytes, i) <= 0x3F) ++i;
  const std::size_t parameterEnd = i;
  // rxvt's shifted keys end in $ right after the number: ESC [ 2 $.
  const bool rxvtShift = csi && i > 2 && i < bytes.size() && bytes[i] == '$';
  if (!rxvtShift) {
    while (i < bytes.size() && byteAt(bytes, i) >= 0x20 && byteAt(bytes, i) <= 0x2F) ++i;
  }
  if (i >= longestSequence) return unknown(i);
  if (i == bytes.size()) {
    if (!settled) return std::nullopt;
    return i == 2 ? altKey(byteAt(bytes, 1)) : unknown(i);
  }
  const std::uint8_t final = byteAt(bytes, i);
  if (final < 0x40 || final > 0x7E) {
    if (!rxvtShift) return i == 2 ? altKey(byteAt(bytes, 1)) : unknown(i);
  }
  const std::size_t length = i + 1;
  if (parameterEnd != i && !rxvtShift) return unknown(length);  // intermediates: no key
  const std::string_view text = bytes.substr(2, parameterEnd - 2);
  const char finalChar = static_cast<char>(final);
  return csi ? csiKey(text, finalChar, length) : ss3Key(text, finalChar, length);
}

std::optional<DecodedKey> decodeEscape(std::string_view bytes, bool settled) {
  if (bytes.size() == 1)
    return settled ? std::optional(DecodedKey{KeyCode::normal(27), 1}) : std::nullopt;
  const std::uint8_t second = byteAt(bytes, 1);
  if (second == '[' || second == 'O') return decodeSequence(bytes, settled);
  // ESC ESC: the first is a key of its own, the second may start a sequence.
  if (second == 0x1B) return DecodedKey{KeyCode::normal(27), 1};
  if (second < 0x80) return altKey(second);
  // ESC and a non-ASCII character: the character alone.
  const auto character = decodeUtf8(bytes.substr(1), settled);
  if (!character) return std::nullopt;
  return DecodedKey{character->key, character->length + 1};
}

}  // namespace

std::optional<DecodedKey> decodeFront(std::string_view bytes, bool settled) {
  const std::uint8_t first = byteAt(bytes, 0);
  if (first == esc) return decodeEscape(bytes, settled);
  if (first < 0x80) return DecodedKey{plainKey(first), 1};
  return decodeUtf8(bytes, settled);
}

std::chrono::milliseconds escapeDelayFromEnvironment(const Environment& environment) {
  const char* text = environment("ESCDELAY");
  if (text == nullptr) return defaultEscapeDelay;
  const std::string_view value(text);
  int milliseconds = 0;
  const auto [ptr, error] =
      std::from_chars(value.data(), value.data() + value.size(), milliseconds);
  if (error != std::errc() || ptr != value.data() + value.size() || value.empty() ||
      milliseconds < 0 || milliseconds > 10000) {
    return defaultEscapeDelay;
  }
  return std::chrono::milliseconds(milliseconds);
}

void KeyDecoder::feed(std::string_view bytes, TimePoint now) {
  if (bytes.empty()) return;
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
  lastFeed_ = now;
}

std::optional<DecodedKey> KeyDecoder::next(TimePoint now) {
  if (start_ == buffer_.size()) return std::nullopt;
  auto key = decodeFront(pending(), settled(now));
  if (!key) return std::nullopt;
  start_ += key->length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return key;
}

bool KeyDecoder::ready(TimePoint now) const {
  return start_ < buffer_.size() && decodeFront(pending(), settled(now)).has_value();
}

std::optional<KeyCode> KeyDecoder::takeKey(TimePoint now) {
  while (const auto item = next(now)) {
    if (item->key) return item->key;
  }
  return std::nullopt;
}

bool KeyDecoder::keyReady(TimePoint now) {
  while (start_ < buffer_.size()) {
    const auto item = decodeFront(pending(), settled(now));
    if (!item) return false;
    if (item->key) return true;
    (void)next(now);
  }
  return false;
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::deadline() const {
  if (start_ == buffer_.size()) return std::nullopt;
  return lastFeed_ + escapeDelay_;
}

}  // namespace zempral
