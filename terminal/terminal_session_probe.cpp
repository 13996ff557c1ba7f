// Opens a terminal session, draws a small screen and shows each key's code
// on a row of its own (rows 4 to 23, in turn) until 'q'. Used by the session test on a
// pseudo-terminal:
//   'x'  lets an exception escape main;
//   'r'  releases the console, writes "CHILD" as a child program would,
//        reclaims it and prints "AFTER" on row 3;
//   'h'  hands the session over to a new copy of itself started by exec;
//   'd'  ends after a short delay;
//   'c'  clears the screen and ends, as the quit entry does;
//   'b'  prints "BOTTOM" on row 25;
//   'f'  floods the terminal with full screens until ended, so that its
//        writes block once the terminal stops reading.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "terminal/terminal_session.hpp"
#include "zempral/console.hpp"

namespace {

using zempral::Console;
using zempral::TerminalSession;
using zempral::textOf;

constexpr const char* stateVariable = "ZEMPRAL_PROBE_STATE";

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

[[noreturn]] void handOver(TerminalSession& session, const char* self) {
  const std::string state = session.handOverState();
  session.prepareForExec();
  ::setenv(stateVariable, state.c_str(), 1);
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
    if (pressed == 'h') handOver(session, self);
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
  if (const auto problem = zempral::terminalProblem()) {
    std::fprintf(stderr, "%s\n", problem->c_str());
    return 1;
  }
  try {
    std::unique_ptr<TerminalSession> session;
    const char* state = std::getenv(stateVariable);
    if (argc > 1 && std::string_view(argv[1]) == "--resume" && state != nullptr) {
      session = TerminalSession::resume(state);
    } else {
      session = std::make_unique<TerminalSession>();
    }
    return run(*session, argv[0]);
  } catch (const zempral::ConsoleGone& gone) {
    std::fprintf(stderr, "%s\n", gone.what());
    return 3;
  }
}
