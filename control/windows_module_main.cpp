// The start of a module's process on the Windows console: the keeper of the
// run, the console session, the console on it, the Windows process host and
// the module's context (the interface of module_main.hpp).
#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "control/handover.hpp"
#include "control/keeper.hpp"
#include "control/module_main.hpp"
#include "control/windows_process_host.hpp"
#include "terminal/windows_console.hpp"

namespace zempral {

namespace {

void complain(std::string_view program, std::string_view problem) {
  std::string line(program);
  line.append(": ").append(problem) += '\n';
  (void)writeText(2, line);
}

// The large values of a start are made in frames that end and kept on the
// heap, as on POSIX.

// The state that the previous module handed over, if this module was chained to.
[[gnu::noinline]] std::unique_ptr<ProcessState> inheritedState() {
  auto state = takeInheritedState();
  return state ? std::make_unique<ProcessState>(std::move(*state)) : nullptr;
}

// The console on the session, with the screen handed over on a chained start.
[[gnu::noinline]] std::unique_ptr<Console> consoleOn(WindowsConsoleSession& session,
                                                     const ProcessState* inherited) {
  std::optional<TextScreen> screen;
  if (inherited) screen = TextScreen::fromState(inherited->screen);
  if (!screen) screen.emplace();
  return std::make_unique<Console>(session, session, session, *screen);
}

// The module on an open session: ends through the context, or cleanly when
// the console goes away.
int runOnSession(WindowsConsoleSession& session, const ModuleEntry& entry,
                 ProcessState* inherited) {
  std::optional<CommonBlock> common;
  if (inherited && inherited->chainedStart) common = std::move(inherited->common);
  const auto consoleOwner = consoleOn(session, inherited);
  Console& console = *consoleOwner;
  WindowsProcessHost host;
  ModuleContext context{console, host, common};
  context.setTerminalHandOver([&session] { return session.handOverState(); });
  try {
    entry(context);
    context.endProgram();
  } catch (const ConsoleGone&) {
    try {
      console.restoreConsole();
    } catch (const ConsoleGone&) {
      // Nothing more reaches a console that has gone.
    }
    return 0;
  }
}

}  // namespace

bool writeText(int fd, std::string_view text) {
  HANDLE handle = GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 16));
    if (!WriteFile(handle, text.data(), size, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

int runModule(std::string_view program, const ModuleEntry& entry) {
  // Taken first, so that its handle and variable are gone on every path.
  const auto inherited = inheritedState();
  // A fresh run leaves a keeper behind before the session takes the
  // console; a chained start goes on with the keeper of its run.
  if (inherited) {
    (void)keeper::adopt(inherited->keeper);
  } else {
    (void)keeper::start(program);
  }
  try {
    const auto session = inherited ? WindowsConsoleSession::resume(inherited->terminal)
                                   : std::make_unique<WindowsConsoleSession>();
    return runOnSession(*session, entry, inherited.get());
  } catch (const std::exception& failure) {
    // The session's end has given the console back by now.
    complain(program, failure.what());
    return 1;
  }
}

}  // namespace zempral
