#include "terminal/session_state.hpp"

#include <cstring>
#include <sstream>

#include "console/hex.hpp"

namespace zempral {

namespace {

constexpr std::string_view stateMagic = "zempral-terminal 1";

std::string stateLine(std::istringstream& in) {
  std::string line;
  std::getline(in, line);
  return line;
}

std::string settingsLine(const termios& settings) {
  std::ostringstream out;
  out << "termios " << settings.c_iflag << ' ' << settings.c_oflag << ' ' << settings.c_cflag << ' '
      << settings.c_lflag << ' ' << cfgetispeed(&settings) << ' ' << cfgetospeed(&settings) << ' '
      << hexOf(
             std::string_view(reinterpret_cast<const char*>(settings.c_cc), sizeof(settings.c_cc)));
  return out.str();
}

// The settings of a "termios" line laid over `base`, the terminal's present
// settings (which keep any field the line does not carry).
std::optional<termios> settingsOf(const std::string& line, termios base) {
  std::istringstream in(line);
  std::string word;
  std::string cc;
  unsigned long iflag = 0, oflag = 0, cflag = 0, lflag = 0, ispeed = 0, ospeed = 0;
  if (!(in >> word >> iflag >> oflag >> cflag >> lflag >> ispeed >> ospeed >> cc) ||
      word != "termios") {
    return std::nullopt;
  }
  const auto ccBytes = bytesOfHex(cc);
  if (!ccBytes || ccBytes->size() != sizeof(base.c_cc)) return std::nullopt;
  base.c_iflag = static_cast<tcflag_t>(iflag);
  base.c_oflag = static_cast<tcflag_t>(oflag);
  base.c_cflag = static_cast<tcflag_t>(cflag);
  base.c_lflag = static_cast<tcflag_t>(lflag);
  std::memcpy(base.c_cc, ccBytes->data(), ccBytes->size());
  cfsetispeed(&base, static_cast<speed_t>(ispeed));
  cfsetospeed(&base, static_cast<speed_t>(ospeed));
  return base;
}

std::string hexOfCells(const TextScreen::Cells& cells) {
  std::string bytes;
  bytes.reserve(2 * cells.size());
  for (const Cell& cell : cells) {
    bytes += static_cast<char>(cell.character);
    bytes += static_cast<char>(cell.attribute);
  }
  return hexOf(bytes);
}

std::optional<TextScreen::Cells> cellsOf(std::string_view hex) {
  const auto bytes = bytesOfHex(hex);
  TextScreen::Cells cells{};
  if (!bytes || bytes->size() != 2 * cells.size()) return std::nullopt;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i] = Cell{static_cast<std::uint8_t>((*bytes)[2 * i]),
                    static_cast<std::uint8_t>((*bytes)[2 * i + 1])};
  }
  return cells;
}

bool readSizes(const std::string& line, TerminalHandOver& handOver) {
  std::istringstream sizes(line);
  std::string word;
  int changed = 0;
  if (!(sizes >> word >> changed >> handOver.foundSize.rows >> handOver.foundSize.columns) ||
      word != "size") {
    return false;
  }
  handOver.sizeChanged = changed != 0;
  return true;
}

}  // namespace

std::string encodeHandOver(const TerminalHandOver& handOver) {
  std::ostringstream out;
  out << stateMagic << '\n';
  out << settingsLine(handOver.original) << '\n';
  out << "size " << (handOver.sizeChanged ? 1 : 0) << ' ' << handOver.foundSize.rows << ' '
      << handOver.foundSize.columns << '\n';
  out << "pending " << hexOf(handOver.pending) << '\n';
  out << "shown " << (handOver.shown ? hexOfCells(*handOver.shown) : "-") << '\n';
  return out.str();
}

std::optional<TerminalHandOver> decodeHandOver(std::string_view state, const termios& current) {
  std::istringstream in{std::string(state)};
  if (stateLine(in) != stateMagic) return std::nullopt;
  TerminalHandOver handOver;
  const auto settings = settingsOf(stateLine(in), current);
  if (!settings) return std::nullopt;
  handOver.original = *settings;
  if (!readSizes(stateLine(in), handOver)) return std::nullopt;
  const std::string pendingLine = stateLine(in);
  const std::string shownLine = stateLine(in);
  if (pendingLine.rfind("pending ", 0) != 0 || shownLine.rfind("shown ", 0) != 0) {
    return std::nullopt;
  }
  const auto pending = bytesOfHex(std::string_view(pendingLine).substr(8));
  if (!pending) return std::nullopt;
  handOver.pending = *pending;
  const std::string_view shown = std::string_view(shownLine).substr(6);
  if (shown != "-") {
    handOver.shown = cellsOf(shown);
    if (!handOver.shown) return std::nullopt;
  }
  return handOver;
}

}  // namespace zempral
