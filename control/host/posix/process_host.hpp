// SPDX-License-Identifier: MIT
// The process host of a POSIX system: the process's own environment, child
// programs started with fork and exec in a clean process, output to
// standard output, the hand-over by exec and exit.
//
// runChild starts the child in a clean process (CleanProcessForExec: every
// signal at its default action, none blocked, no descriptor of this process
// but the standard three, the stack limit found at the start) and a process
// group of its own, which has the
// terminal's foreground while it runs and which the keeper is told of; the
// host ignores the interrupt and quit signals until the child has ended,
// and stops with a child that stops. A failed start (exec included) returns its
// errno, negated. execModule keeps the session's signals blocked across the
// exec when the state says the next module holds them (see handover.hpp).
// errorNumberOf goes by the error table; a missing directory in the path
// gives 76.
#pragma once

#include <sys/resource.h>

#include "control/host/system_process_host.hpp"

namespace zempral {

using PosixProcessHost = SystemProcessHost;

// The soft stack limit the process found at its start, before the start
// raised it: a child program and the exec of a hand-over get it back, so
// that a program not built on these libraries runs with the user's limit
// (a module built on them raises it again).
void keepFoundStackLimit(rlim_t soft) noexcept;

}  // namespace zempral
