// SPDX-License-Identifier: MIT
// The keeper. On a fresh start the first process of a run stays behind as
// a small keeper while the run (the launcher, its siblings, the hand-overs)
// goes on in its child. On a terminal it is left behind as the session
// opens, before the terminal is put in raw mode, so that no moment of the
// run leaves it raw without a keeper. The keeper holds the terminal's
// settings and size as found; however the child ends, it sees that the terminal is as it was found,
// names the module file and the cause in one line where the child died by a signal or ended without
// giving the terminal back, and ends as the child did (its exit status, or the same signal). On the
// normal paths it writes nothing. It forwards SIGTERM and SIGHUP to the child, leaves Ctrl+C and
// Ctrl+\ to it (their signals, sent to the keeper by a process, it forwards too), stops only once
// the child has stopped (so that Ctrl+Z gives the shell a terminal already given back) and
// continues it again with itself. Once an end was asked for, it waits for a terminal that does not
// read only briefly. It never reads the terminal.
//
// The child tells the keeper through a pipe, one line per message:
// "taken" (a session holds the terminal), "given" (it is back as found),
// "module NAME" (NAME runs next), "file PATH" (a private file to remove
// at the end if it is still there) and "group ID" (a child program's
// process group, 0 once it has ended).
#pragma once

#include <string_view>

#if !defined(_WIN32)
#include <array>

#include "terminal/posix/raw_mode.hpp"
#endif

namespace zempral::keeper {

#if defined(_WIN32)
// Fresh start: splits the process. Returns in the child, which goes on with
// the run, with the channel to the keeper; -1 when no keeper could be
// started (no terminal, no process to spare): the run then goes on without
// one. The parent becomes the keeper and never returns.
int start(std::string_view program);
#else
// Fresh start, as the terminal session opens (before raw mode): splits the
// process. Returns in the child, which goes on with the run and its
// session, with the channel to the keeper, which the session's signal
// handlers tell from then on; -1 when no keeper could be started (no
// process to spare): the run then goes on without one. The parent becomes
// the keeper of the terminal as the session `found` it, held by the
// session, closes `sessionOnly` (the session's own descriptors) and never
// returns.
int leaveBehind(std::string_view program, const FoundTerminal& found,
                std::array<int, 2> sessionOnly);
#endif

// Chained start: takes `channel`, handed over from the previous module, as
// this process's channel when it is the write end of a pipe; returns it, or
// -1.
int adopt(int channel) noexcept;

// This process's channel to its keeper, or -1.
[[nodiscard]] int channel() noexcept;

// The module file that runs next.
void tellModule(std::string_view name) noexcept;
// A private file to remove at the end of the run if it remains.
void tellPrivateFile(std::string_view path) noexcept;
// A child program runs in process group `group` (0: it has ended); should
// the run end meanwhile, the keeper ends that group.
void tellChildGroup(long group) noexcept;

}  // namespace zempral::keeper
