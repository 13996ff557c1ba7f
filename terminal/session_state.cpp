// SPDX-License-Identifier: MIT
#include "terminal/session_state.hpp"

#include <array>

namespace zempral {

namespace {

// The state, all numbers little-endian:
//   flags                  8 bits: sizeChangedBit, showsScreenBit, profileBit
//   found size             rows and columns, 16 bits each
//   modes                  as terminal_modes.hpp puts them
//   pending                32-bit length, bytes
//   profile, when flagged  TERM and COLORTERM (16-bit length, bytes each), the
//                          colour mode (8 bits), the vocabulary's switches
//                          (8 bits), the eleven sequences (16-bit length, bytes each)
enum StateBit : std::uint8_t { sizeChangedBit = 1, showsScreenBit = 2, profileBit = 4 };
// Decoding refuses a flag byte with a bit outside this mask, so a new StateBit must be added here
// too or its states are turned away. The mask is 7 now, and a flag byte of 8 is refused.
constexpr std::uint8_t allStateBits = sizeChangedBit | showsScreenBit | profileBit;

enum VocabularyBit : std::uint8_t {
  blinkBit = 1,
  eraseBit = 2,
  eraseCharactersBit = 4,
  keepsRowBit = 8
};
constexpr std::uint8_t allVocabularyBits = blinkBit | eraseBit | eraseCharactersBit | keepsRowBit;

constexpr int textLengthBytes = 2;
// The largest value a 16-bit length can hold, so this limit excludes no text. The pending bytes
// have a 32-bit length, and there the limit below does narrow what the length may say.
constexpr std::size_t mostTextBytes = 0xFFFF;
constexpr std::size_t mostPendingBytes = 1U << 16;

// The profile's sequences, in the order of the state.
template <typename Profile>
auto profileTexts(Profile& profile) {
  return std::array{&profile.enterAlternate,
                    &profile.leaveAlternate,
                    &profile.hideCursor,
                    &profile.showCursor,
                    &profile.wrapOff,
                    &profile.wrapOn,
                    &profile.keypadOff,
                    &profile.lineDrawing.ready,
                    &profile.lineDrawing.enter,
                    &profile.lineDrawing.leave,
                    &profile.lineDrawing.characters};
}

// With backColourErase and lastColumnKeepsRow set and the other two clear, this gives 2 | 8 = 10.
std::uint8_t bitsOf(const render::Vocabulary& vocabulary) {
  return (vocabulary.blink ? blinkBit : 0) | (vocabulary.backColourErase ? eraseBit : 0) |
         (vocabulary.eraseCharacters ? eraseCharactersBit : 0) |
         (vocabulary.lastColumnKeepsRow ? keepsRowBit : 0);
}

void putProfile(std::string& out, const HandedProfile& handed) {
  wire::putBytes(out, handed.term, textLengthBytes);
  wire::putBytes(out, handed.colourTerm, textLengthBytes);
  wire::putByte(out, static_cast<std::uint8_t>(handed.profile.vocabulary.colours));
  wire::putByte(out, bitsOf(handed.profile.vocabulary));
  for (const std::string* text : profileTexts(handed.profile)) {
    wire::putBytes(out, *text, textLengthBytes);
  }
}

std::optional<HandedProfile> takeProfile(wire::Reader& in) {
  HandedProfile handed;
  handed.term = in.bytes(textLengthBytes, mostTextBytes);
  handed.colourTerm = in.bytes(textLengthBytes, mostTextBytes);
  const std::uint8_t colours = in.byte();
  const std::uint8_t bits = in.byte();
  // Checked before the cast below, so no number above trueColour's becomes a ColourMode. A switch
  // byte of 16 is refused as an unknown bit.
  if (colours > static_cast<std::uint8_t>(render::ColourMode::trueColour) ||
      (bits & ~allVocabularyBits) != 0) {
    return std::nullopt;
  }
  render::Vocabulary& vocabulary = handed.profile.vocabulary;
  vocabulary.colours = static_cast<render::ColourMode>(colours);
  vocabulary.blink = (bits & blinkBit) != 0;
  vocabulary.backColourErase = (bits & eraseBit) != 0;
  vocabulary.eraseCharacters = (bits & eraseCharactersBit) != 0;
  vocabulary.lastColumnKeepsRow = (bits & keepsRowBit) != 0;
  for (std::string* text : profileTexts(handed.profile)) {
    *text = in.bytes(textLengthBytes, mostTextBytes);
  }
  // The reads above are not checked one by one; a state that ends anywhere among them is caught
  // here, before the half-filled profile can be returned.
  if (!in.ok()) return std::nullopt;
  return handed;
}

}  // namespace

std::string encodeHandOver(const TerminalHandOver& handOver) {
  std::string out;
  // The profile flag follows from the optional itself, so it agrees with whether a profile is
  // appended below. All three set give 1 | 2 | 4 = 7.
  wire::putByte(out, (handOver.sizeChanged ? sizeChangedBit : 0) |
                         (handOver.showsScreen ? showsScreenBit : 0) |
                         (handOver.profile ? profileBit : 0));
  // A size of 24 rows and 132 columns becomes the bytes 18 00 84 00 in hexadecimal.
  wire::putNumber(out, static_cast<std::uint16_t>(handOver.foundSize.rows), 2);
  wire::putNumber(out, static_cast<std::uint16_t>(handOver.foundSize.columns), 2);
  putModes(out, handOver.original);
  wire::putBytes(out, handOver.pending, 4);
  if (handOver.profile) putProfile(out, *handOver.profile);
  return out;
}

std::optional<TerminalHandOver> decodeHandOver(std::string_view state,
                                               const TerminalModes& current) {
  wire::Reader in(state);
  TerminalHandOver handOver;
  const std::uint8_t bits = in.byte();
  if ((bits & ~allStateBits) != 0) return std::nullopt;
  handOver.sizeChanged = (bits & sizeChangedBit) != 0;
  handOver.showsScreen = (bits & showsScreenBit) != 0;
  handOver.foundSize.rows = static_cast<std::uint16_t>(in.number(2));
  handOver.foundSize.columns = static_cast<std::uint16_t>(in.number(2));
  // Must come before takeModes, which overwrites only the fields the state carries: a c_line of 3
  // in `current` is still 3 afterwards.
  handOver.original = current;
  if (!takeModes(in, handOver.original)) return std::nullopt;
  handOver.pending = in.bytes(4, mostPendingBytes);
  if ((bits & profileBit) != 0) {
    handOver.profile = takeProfile(in);
    if (!handOver.profile) return std::nullopt;
  }
  // Being at the end matters as much as having read enough: one byte too many, or a profile that
  // is present but not flagged, leaves a remainder and the state is refused.
  if (!in.ok() || !in.atEnd()) return std::nullopt;
  return handOver;
}

}  // namespace zempral
