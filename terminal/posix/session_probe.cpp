// SPDX-License-Identifier: MIT
// Opens a terminal session, draws a small screen and shows each key's code
// on a row of its own (rows 4 to 23, in turn) until 'q'. Used by the session test on a
// pseudo-terminal:
//   'x'  lets an exception escape main;
//   'r'  releases the console, writes "CHILD" as a child program would,
//        reclaims it and prints "AFTER" on row 3;
//   'h'  hands the session over to a new copy of itself started by exec;
//   'p'  after a moment takes what has arrived of the next key, prints
//        "HANDING" on row 2 and hands over as 'h' does, so that a key cut
//        short at the hand-over is finished in the next copy;
//   'd'  ends after a short delay;
//   'c'  clears the screen and ends, as the quit entry does;
//   'b'  prints "BOTTOM" on row 25;
//   'f'  floods the terminal with full screens until ended, so that its
//        writes block once the terminal stops reading.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/posix/session.hpp"
#include "terminal/terminal_start.hpp"
#include "tests/support/hex.hpp"
#include "zempral/console.hpp"

namespace {

using zempral::Console;
using zempral::TerminalSession;
using zempral::textOf;

// The session's hand-over and the screen handed with it, in hexadecimal.
constexpr const char* stateVariable = "ZEMPRAL_PROBE_STATE";
constexpr const char* screenVariable = "ZEMPRAL_PROBE_SCREEN";

std::string bytesOfCells(const zempral::TextScreen::Cells& cells) {
  std::string bytes;
  for (const zempral::Cell& cell : cells) {
    bytes += static_cast<char>(cell.character);
    bytes += static_cast<char>(cell.attribute);
  }
  return bytes;
}

zempral::TextScreen::Cells cellsOfBytes(std::string_view bytes) {
  zempral::TextScreen::Cells cells{};
  for (std::size_t i = 0; i < cells.size() && 2 * i + 1 < bytes.size(); ++i) {
    cells[i] = {static_cast<std::uint8_t>(bytes[2 * i]),
                static_cast<std::uint8_t>(bytes[2 * i + 1])};
  }
  return cells;
}

// The hand-over taken from the variables; nullopt when one is missing.
std::optional<std::pair<std::string, zempral::TextScreen::Cells>> handedOver() {
  const char* state = std::getenv(stateVariable);
  const char* screen = std::getenv(screenVariable);
  if (state == nullptr || screen == nullptr) return std::nullopt;
  auto stateBytes = zempral::bytesOfHex(state);
  const auto screenBytes = zempral::bytesOfHex(screen);
  if (!stateBytes || !screenBytes) return std::nullopt;
  return std::pair{std::move(*stateBytes), cellsOfBytes(*screenBytes)};
}

void drawScreen(Console& console) {
  console.clearScreen();
  console.setTextMode();
  console.setColour(14, 1);
  console.moveCursor(1, 1);
  console.printText(textOf("PROBE READY ╔══╗"));
  console.setColour(7, 0);
}

void showKey(Console& console, const zempral::Text& key, int count) {
  const int character = key.at(0);
  const int scan = key.length() > 1 ? key.at(1) : 0;
  console.moveCursor(4 + count % 20, 1);
  console.printText(
      zempral::Text("KEY " + std::to_string(character) + " " + std::to_string(scan) + " |"));
}

[[noreturn]] void handOver(TerminalSession& session, Console& console, const char* self) {
  console.flush();
  const std::string state = zempral::hexOf(session.handOverState());
  const std::string screen = zempral::hexOf(bytesOfCells(console.screen().state().cells));
  session.prepareForExec();
  ::setenv(stateVariable, state.c_str(), 1);
  ::setenv(screenVariable, screen.c_str(), 1);
  ::execl(self, self, "--resume", static_cast<char*>(nullptr));
  std::perror("exec");
  std::exit(2);
}

[[noreturn]] void flood(Console& console) {
  for (int round = 0;; ++round) {
    const zempral::Text row(std::string(80, static_cast<char>('A' + round % 26)));
    for (int line = 1; line <= 24; ++line) {
      console.moveCursor(line, 1);
      console.printText(row);
    }
    console.flush();
  }
}

int run(TerminalSession& session, const char* self) {
  Console console(session, session, session);
  drawScreen(console);
  for (int count = 0;; ++count) {
    console.waitForKey();
    const zempral::Text key = console.pollKey();
    if (key.empty()) continue;
    const char pressed = static_cast<char>(key.at(0));
    if (pressed == 'q') break;
    if (pressed == 'c') {
      console.clearScreen();
      break;
    }
    if (pressed == 'd') {  // ends after a delay, as the menu's choice does
      console.delaySeconds(0.3);
      break;
    }
    if (pressed == 'x') throw std::runtime_error("an exception left main");
    if (pressed == 'f') flood(console);
    if (pressed == 'h') handOver(session, console, self);
    if (pressed == 'p') {
      ::usleep(300'000);
      if (!console.pollKey().empty()) throw std::runtime_error("a whole key before the hand-over");
      console.moveCursor(2, 1);
      console.printText(textOf("HANDING"));
      handOver(session, console, self);
    }
    if (pressed == 'b') {
      console.moveCursor(25, 1);
      console.printText(textOf("BOTTOM"));
    }
    if (pressed == 'r') {
      console.releaseConsole();
      (void)!::write(1, "CHILD", 5);
      console.reclaimConsole();
      console.moveCursor(3, 1);
      console.printText(textOf("AFTER"));
    }
    showKey(console, key, count);
  }
  console.restoreConsole();
  return 0;
}

}  // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): the x key lets an exception leave main on purpose
int main(int argc, char** argv) {
  const auto handed = handedOver();
  const bool resumes = argc > 1 && std::string_view(argv[1]) == "--resume" && handed;
  const auto start =
      resumes ? zempral::terminalStartOfProcess(handed->first) : zempral::terminalStartOfProcess();
  if (start.problem) {
    std::fprintf(stderr, "%s\n", start.problem->c_str());
    return 1;
  }
  try {
    std::unique_ptr<TerminalSession> session;
    if (resumes) {
      session = TerminalSession::resume(start, handed->second);
    } else {
      session = std::make_unique<TerminalSession>(start);
    }
    return run(*session, argv[0]);
  } catch (const zempral::ConsoleGone& gone) {
    std::fprintf(stderr, "%s\n", gone.what());
    return 3;
  }
}
