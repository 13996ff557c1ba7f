// SPDX-License-Identifier: MIT
// The start of a module's process on the Windows console: the keeper of the
// run, the console session, the console on it, the Windows process host and
// the module's context (the interface of module_main.hpp).

#include "zempral/module_main.hpp"

#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "control/chain/handover.hpp"
#include "control/host/windows/handles.hpp"
#include "control/host/windows/process_host.hpp"
#include "control/keeper/keeper.hpp"
#include "control/keeper/windows/keeper.hpp"
#include "control/run/error_report.hpp"
#include "control/run/module_run.hpp"
#include "terminal/host_words.hpp"
#include "terminal/terminal_start.hpp"
#include "terminal/windows/report_hold.hpp"
#include "terminal/windows/session.hpp"
#include "terminal/windows/write_all.hpp"

namespace zempral {

namespace {

void complain(std::string_view program, std::string_view problem) {
  (void)writeText(2, complaintLine(program, problem));
}

}  // namespace

bool writeText(int fd, std::string_view text) {
  return windows::writeAllTo(GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text);
}

int runModule(std::string_view program, const ModuleEntry& entry) {
  useUsersLanguage();
  // Taken first, so that its handle and variable are gone on every path.
  const auto inherited = module_run::inheritedState();
  // A fresh run leaves a keeper behind before the session takes the
  // console; a chained start goes on with the keeper of its run.
  if (inherited) {
    (void)keeper::adopt(inherited->keeper);
  } else {
    (void)keeper::start(program);
  }
  // The session tells the keeper when it holds the console and when it has
  // given it back.
  HANDLE keeperChannel =
      keeper::channel() < 0 ? nullptr : windows::handleOfNumber(keeper::channel());
  try {
    const auto session = inherited ? WindowsConsoleSession::resume(
                                         terminalStartOfProcess(inherited->terminal), keeperChannel)
                                   : std::make_unique<WindowsConsoleSession>(
                                         terminalStartOfProcess(), keeperChannel);
    return module_run::runOnSession<WindowsProcessHost>(*session, entry, inherited.get());
  } catch (const std::exception& failure) {
    // The session's end has given the console back by now.
    complain(program, failure.what());
    holdReportForReading(keeper::keeperProcessId());
    return 1;
  }
}

}  // namespace zempral
