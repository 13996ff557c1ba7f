// SPDX-License-Identifier: MIT
// The process host of Windows: the process's own environment, child
// programs started with CreateProcess on the same console, output to the
// console, and the chain hand-over as a new process on the same console.
// Failures are Windows error codes, negated.
//
// environment() gives the names in capitals: Windows treats them without
// case. runChild's command line is the program's name in quotes, a blank
// and the arguments joined by blanks, as the PC's command tail:
// "/C VARNOKI.BAT" reaches cmd.exe as typed. Ctrl+C and Ctrl+Break go to
// the child while it runs; this process outlives them. writeConsoleText,
// whose text is the fatal report, waits for a key after it where the
// console's window closes with the run (report_hold.hpp). errorNumberOf goes by
// the error table of Windows error codes. execModule starts the private file
// `codeFile` as the next module on this console, in the keeper's job, with
// the state in an inherited file mapping that the hand-over variable names,
// tells the keeper, and ends this process without any clean-up of its own:
// the next module goes on with the console as it is. It returns only when
// the start failed: its error code, which failureText puts in the system's
// words (an application-control policy or a virus scan refuses a program
// freshly written to the temporary folder with a code that the DOS error
// numbers only call "access denied" or "unexpected failure").
#pragma once

#include "control/host/system_process_host.hpp"

namespace zempral {

using WindowsProcessHost = SystemProcessHost;

}  // namespace zempral
