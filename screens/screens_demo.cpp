// SPDX-License-Identifier: MIT
// Shows the three start-up screens on this terminal, in the order of a fresh
// start: the notice (any key continues), the title picture, and after a
// pause the credits box over it. Any key then ends the program.
#include <exception>
#include <iostream>

#include "screens/credits_box.hpp"
#include "screens/notice_screen.hpp"
#include "screens/title_picture.hpp"
#include "terminal/posix/session.hpp"
#include "terminal/terminal_start.hpp"
#include "zempral/console.hpp"

int main() {
  const auto start = zempral::terminalStartOfProcess();
  if (start.problem) {
    std::cerr << "screens_demo: " << *start.problem << '\n';
    return 1;
  }
  try {
    zempral::TerminalSession session(start);
    zempral::Console console(session, session, session);
    zempral::NoticeScreen(console);
    zempral::TitlePicture(console);
    zempral::CreditsBox(console);
    static_cast<void>(console.readKeys(1));
    console.restoreConsole();
  } catch (const zempral::ConsoleGone&) {
    // The terminal went away; the session has put back what it could.
  } catch (const std::exception& error) {
    std::cerr << "screens_demo: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
