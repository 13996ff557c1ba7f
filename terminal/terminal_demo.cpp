// SPDX-License-Identifier: MIT
// Draws a test screen on the terminal through the console (the sixteen
// colours, blinking, box drawing, all 256 code page 437 characters) and shows
// the code of every key pressed. Escape ends it.
#include <cstdio>
#include <exception>
#include <string>

#include "terminal/terminal_start.hpp"
#include "zempral/console.hpp"
#ifdef _WIN32
#include "terminal/windows/session.hpp"
#else
#include "terminal/posix/session.hpp"
#endif

namespace {

#ifdef _WIN32
using Session = zempral::WindowsConsoleSession;
#else
using Session = zempral::TerminalSession;
#endif

using zempral::Console;
using zempral::Text;
using zempral::textOf;

void drawBox(Console& console) {
  console.setColour(15, 1);
  console.moveCursor(1, 1);
  console.printText(
      textOf("╔══════════════════════════════════════════════════════════════════════════════╗"));
  console.moveCursor(2, 1);
  console.printText(
      textOf("║ ZEMPRAL terminal test - Grüße aus Köln. Keys show their codes; Esc ends.     ║"));
  console.moveCursor(3, 1);
  console.printText(
      textOf("╚══════════════════════════════════════════════════════════════════════════════╝"));
}

void drawColours(Console& console) {
  for (int background = 0; background < 8; ++background) {
    console.moveCursor(5 + background, 1);
    // Each cell is three characters wide, " 7 " or " 12", so the sixteen fill columns 1 to 48 and
    // leave column 52 free for the blinking sample.
    for (int foreground = 0; foreground < 16; ++foreground) {
      console.setColour(foreground, background);
      console.printText(Text(
          std::string(" ").append(std::to_string(foreground)).append(foreground < 10 ? " " : "")));
    }
  }
  console.moveCursor(5, 52);
  // 26 is colour 10, light green, plus 16 for blinking.
  console.setColour(26, 0);
  console.printText(Text("blinking light green"));
}

void drawCharacters(Console& console) {
  console.setColour(7, 0);
  for (int row = 0; row < 8; ++row) {
    console.moveCursor(14 + row, 9);
    std::string bytes;
    for (int column = 0; column < 32; ++column) {
      // Eight rows of 32 cover every byte value once: row 0, column 0 gives 0, and row 7, column
      // 31 gives 7 * 32 + 31 = 255.
      bytes += static_cast<char>(row * 32 + column);
      bytes += ' ';
    }
    // The 32 characters and their spaces make 64 bytes; the last space is cut, so a row runs from
    // column 9 to column 71.
    console.printText(Text(bytes.substr(0, 63)));
  }
}

// The key must not be empty, since its first code is read unconditionally; main skips empty keys
// before calling.
void showKey(Console& console, const Text& key) {
  console.setColour(14, 0);
  console.moveCursor(24, 1);
  std::string shown = std::string("Key: ").append(std::to_string(key.at(0)));
  if (key.length() > 1) shown.append(" ").append(std::to_string(key.at(1)));
  // Padding to a fixed width wipes the previous key: "Key: 97" is shorter than "Key: 0 72" and
  // would otherwise leave its last digits standing.
  shown.resize(20, ' ');
  console.printText(Text(shown));
}

}  // namespace

int main() {
  const auto start = zempral::terminalStartOfProcess();
  // Checked before a Session exists, so the message goes out before anything is done to the
  // terminal.
  if (start.problem) {
    std::fprintf(stderr, "%s\n", start.problem->c_str());
    return 1;
  }
  try {
    Session session(start);
    Console console(session, session, session);
    console.clearScreen();
    console.setTextMode();
    drawBox(console);
    drawColours(console);
    drawCharacters(console);
    for (;;) {
      console.waitForKey();
      const Text key = console.pollKey();
      // A wait can end without a key to read, in which case the loop waits again.
      if (key.empty()) continue;
      // The length test matters: a key of two codes is shown even if its first code is 27.
      if (key.length() == 1 && key.at(0) == 27) break;
      showKey(console, key);
    }
    console.restoreConsole();
  } catch (const std::exception& failure) {
    // Unwinding has already destroyed the console and the session by the time this prints.
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  return 0;
}
