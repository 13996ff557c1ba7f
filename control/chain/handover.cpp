// SPDX-License-Identifier: MIT
#include "control/chain/handover.hpp"

#include <unistd.h>

#include <bit>
#include <climits>
#include <tuple>

#include "terminal/wire.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral {

namespace {

using wire::putByte;
using wire::putNumber;
using wire::Reader;

// Layout: mark, version (16 bits), length of the rest (32 bits), then the
// rest: flags (8 bits, bit 0 = chained start, bit 1 = the session's signals
// held blocked across the exec), the 8-byte number area, two
// texts (16-bit length, bytes), the 2000 cells (character, attribute), cursor
// row and column, attribute, display mode, start mode, the terminal's bytes
// (32-bit length, bytes), the keeper's channel (32 bits, all ones for none)
// the private file the next module runs from (16-bit length, bytes), the
// terminal's device and inode (64 bits each) and the keeper's process id
// (32 bits).
// All numbers little-endian.
constexpr std::string_view mark = "ZEMPRAL.HO";
constexpr std::uint16_t version = 6;
constexpr std::uint32_t noKeeper = 0xFFFFFFFFU;
constexpr std::size_t maxPathBytes = 4096;
constexpr std::uint8_t chainedFlag = 0x01;
constexpr std::uint8_t heldFlag = 0x02;
constexpr std::uint8_t knownFlags = chainedFlag | heldFlag;
constexpr std::size_t maxTerminalBytes = 1U << 20;
constexpr std::size_t prefixBytes = mark.size() + 2 + 4;
constexpr std::size_t cellBytes = 2 * std::tuple_size_v<TextScreen::Cells>;

constexpr int halfBits = 32;

void putWide(std::string& out, std::uint64_t value) {
  putNumber(out, static_cast<std::uint32_t>(value), 4);
  putNumber(out, static_cast<std::uint32_t>(value >> halfBits), 4);
}

std::uint64_t takeWide(Reader& in) {
  const std::uint64_t low = in.number(4);
  return low | (std::uint64_t{in.number(4)} << halfBits);
}

void putText(std::string& out, const Text& text) {
  wire::putBytes(out, text.bytes(), 2);
}

// Appends the body to `out`.
void encodeBody(const ProcessState& state, std::string& out) {
  putByte(out, static_cast<std::uint8_t>((state.chainedStart ? chainedFlag : 0) |
                                         (state.signalsHeld ? heldFlag : 0)));
  putNumber(out, std::bit_cast<std::uint32_t>(state.common.introDone), 4);
  for (const auto byte : state.common.commonNumber2) putByte(out, byte);
  putText(out, state.common.commonText1);
  putText(out, state.common.commonText2);
  const std::size_t cellsAt = out.size();
  out.resize(cellsAt + cellBytes);
  for (std::size_t i = 0; i < state.screen.cells.size(); ++i) {
    out[cellsAt + 2 * i] = static_cast<char>(state.screen.cells[i].character);
    out[cellsAt + 2 * i + 1] = static_cast<char>(state.screen.cells[i].attribute);
  }
  putByte(out, static_cast<std::uint8_t>(state.screen.row));
  putByte(out, static_cast<std::uint8_t>(state.screen.column));
  putByte(out, state.screen.attribute);
  putByte(out, static_cast<std::uint8_t>(state.screen.mode));
  putByte(out, static_cast<std::uint8_t>(state.screen.startMode));
  wire::putBytes(out, state.terminal, 4);
  putNumber(out, state.keeper < 0 ? noKeeper : static_cast<std::uint32_t>(state.keeper), 4);
  wire::putBytes(out, state.imageFile, 2);
  putWide(out, state.terminalDevice);
  putWide(out, state.terminalInode);
  putNumber(out, state.keeperProcess, 4);
}

std::optional<Text> takeText(Reader& in) {
  const auto bytes = in.bytes(2, Text::maxLength);
  if (!in.ok()) return std::nullopt;
  return Text(bytes);
}

bool takeCommon(Reader& in, CommonBlock& common) {
  common.introDone = std::bit_cast<float>(in.number(4));
  for (auto& byte : common.commonNumber2) byte = in.byte();
  auto text1 = takeText(in);
  auto text2 = takeText(in);
  if (!text1 || !text2) return false;
  common.commonText1 = std::move(*text1);
  common.commonText2 = std::move(*text2);
  return true;
}

bool takeScreen(Reader& in, TextScreen::State& screen) {
  const std::string_view cells = in.take(cellBytes);
  for (std::size_t i = 0; i < cells.size() / 2; ++i) {
    screen.cells[i] = {static_cast<std::uint8_t>(cells[2 * i]),
                       static_cast<std::uint8_t>(cells[2 * i + 1])};
  }
  screen.row = in.byte();
  screen.column = in.byte();
  screen.attribute = in.byte();
  screen.mode = static_cast<DisplayMode>(in.byte());
  screen.startMode = static_cast<DisplayMode>(in.byte());
  return in.ok() && TextScreen::fromState(screen).has_value();
}

std::optional<ProcessState> decodeBody(std::string_view body) {
  Reader in(body);
  ProcessState state;
  const std::uint8_t flags = in.byte();
  if ((flags & ~knownFlags) != 0) return std::nullopt;
  state.chainedStart = (flags & chainedFlag) != 0;
  state.signalsHeld = (flags & heldFlag) != 0;
  if (!takeCommon(in, state.common) || !takeScreen(in, state.screen)) return std::nullopt;
  state.terminal = std::string(in.bytes(4, maxTerminalBytes));
  const std::uint32_t keeper = in.number(4);
  if (keeper != noKeeper && (keeper <= STDERR_FILENO || keeper > INT_MAX)) return std::nullopt;
  state.keeper = keeper == noKeeper ? -1 : static_cast<int>(keeper);
  state.imageFile = std::string(in.bytes(2, maxPathBytes));
  if (state.imageFile.find('\0') != std::string::npos) return std::nullopt;
  state.terminalDevice = takeWide(in);
  state.terminalInode = takeWide(in);
  state.keeperProcess = static_cast<std::uint32_t>(in.number(4));
  if (!in.ok() || !in.atEnd()) return std::nullopt;
  return state;
}

}  // namespace

std::string encodeProcessState(const ProcessState& state) {
  // The body goes straight after the prefix; its length is put in after.
  constexpr std::size_t fewFieldBytes = 256;
  std::string out;
  out.reserve(prefixBytes + cellBytes + state.terminal.size() + state.imageFile.size() +
              fewFieldBytes);
  out.append(mark);
  putNumber(out, version, 2);
  const std::size_t lengthAt = out.size();
  putNumber(out, 0, 4);
  encodeBody(state, out);
  std::string length;
  putNumber(length, static_cast<std::uint32_t>(out.size() - prefixBytes), 4);
  out.replace(lengthAt, length.size(), length);
  return out;
}

bool holdsSignals(std::string_view bytes) noexcept {
  return bytes.size() > prefixBytes && bytes.starts_with(mark) &&
         (static_cast<std::uint8_t>(bytes[prefixBytes]) & heldFlag) != 0;
}

std::optional<ProcessState> decodeProcessState(std::string_view bytes) {
  Reader in(bytes);
  if (in.take(mark.size()) != mark || in.number(2) != version) return std::nullopt;
  const std::size_t length = in.number(4);
  if (!in.ok() || length != bytes.size() - prefixBytes) return std::nullopt;
  try {
    return decodeBody(bytes.substr(prefixBytes));
  } catch (const RunTimeError&) {
    return std::nullopt;  // no room in the text space for the common texts
  }
}

}  // namespace zempral
