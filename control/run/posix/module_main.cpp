// SPDX-License-Identifier: MIT
#include "zempral/module_main.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "control/chain/handover.hpp"
#include "control/chain/posix/held_signals_note.hpp"
#include "control/host/posix/process_host.hpp"
#include "control/keeper/keeper.hpp"
#include "control/run/error_report.hpp"
#include "control/run/module_run.hpp"
#include "terminal/host_words.hpp"
#include "terminal/posix/session.hpp"
#include "terminal/posix/signals.hpp"
#include "terminal/posix/write_all.hpp"
#include "terminal/terminal_start.hpp"

namespace zempral {

namespace {

// Tells a hand-over that this program's start takes the session's signals
// blocked across the exec and unblocks them itself.
// Four-byte aligned, as an ELF note must be; kept out of the address
// sanitizer, whose red zone would pad it and align it to 32 bytes.
#if defined(__clang__)
[[clang::no_sanitize("address")]]
#endif
[[gnu::used, gnu::retain, gnu::section(".note.zempral")]] alignas(4) constexpr HeldSignalsNote
    carriedNote = heldSignalsNote;

// The signals a hand-over kept blocked for this start: unblocked once the
// session's handlers are in place, or on the way out of a start that never
// got that far.
class HeldSignals {
 public:
  explicit HeldSignals(bool held) noexcept : held_(held) {}
  ~HeldSignals() { release(); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  void release() noexcept {
    if (std::exchange(held_, false)) terminal_signals::releaseHeld();
  }

 private:
  bool held_;
};

void complain(std::string_view program, std::string_view problem) {
  (void)writeText(STDERR_FILENO, complaintLine(program, problem));
}

// The stack a start needs at least (the reading of the terminal database
// alone takes tens of kilobytes of it), and the limit asked for when the
// one found is smaller.
constexpr rlim_t neededStack = 256U << 10U;
constexpr rlim_t wantedStack = 8U << 20U;

// Raises a stack limit below what a start needs as far as the hard limit
// allows, and keeps the one found for the programs this one starts; the
// problem when that is still too little.
std::optional<std::string> stackProblem() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= neededStack) {
    return std::nullopt;
  }
  const rlim_t found = limit.rlim_cur;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? wantedStack : std::min(wantedStack, limit.rlim_max);
  if (limit.rlim_cur >= neededStack && ::setrlimit(RLIMIT_STACK, &limit) == 0) {
    keepFoundStackLimit(found);
    return std::nullopt;
  }
  return filledIn(
      hostWords("the stack limit of %s KB is too small to start: at least %s KB are needed"),
      {std::to_string(found >> 10U), std::to_string(neededStack >> 10U)});
}

}  // namespace

bool writeText(int fd, std::string_view text) {
  return posix::writeAll(fd, text, posix::neverWait) == 0;
}

int runModule(std::string_view program, const ModuleEntry& entry) {
  useUsersLanguage();
  // Taken first, so that its descriptor and variable are gone on every path.
  const bool handedOver = std::getenv(handOverVariable) != nullptr;
  const auto inherited = module_run::inheritedState();
  // A state refused (of another run, say) cannot tell; the hand-over that
  // named it may have held them all the same.
  HeldSignals held(inherited ? inherited->signalsHeld : handedOver);
  if (const auto problem = stackProblem()) {
    complain(program, *problem);
    return 1;
  }
  // A fresh run leaves a keeper behind as its session opens; a chained
  // start goes on with the keeper of its run.
  TerminalDescriptors descriptors;
  if (inherited) {
    descriptors.keeper = keeper::adopt(inherited->keeper);
  } else {
    descriptors.leaveKeeper = [program](const FoundTerminal& found, std::array<int, 2> own) {
      return keeper::leaveBehind(program, found, own);
    };
  }
  // A chained start takes the terminal's profile from the previous module
  // rather than reading the terminal database again.
  const auto start =
      inherited ? terminalStartOfProcess(inherited->terminal) : terminalStartOfProcess();
  if (start.problem) {
    complain(program, *start.problem);
    return 1;
  }
  try {
    const auto session = inherited
                             ? TerminalSession::resume(start, inherited->screen.cells, descriptors)
                             : std::make_unique<TerminalSession>(start, descriptors);
    held.release();  // the session's handlers are in place
    return module_run::runOnSession<PosixProcessHost>(*session, entry, inherited.get());
  } catch (const std::exception& failure) {
    // The session's end has given the terminal back by now.
    complain(program, failure.what());
    return 1;
  }
}

}  // namespace zempral
