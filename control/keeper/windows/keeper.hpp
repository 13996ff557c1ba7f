// SPDX-License-Identifier: MIT
// The keeper on Windows (windows/keeper.cpp; the interface of keeper.hpp).
// The first process of a run starts the same program again, in a job object
// that holds the chain's modules (and no program they start: those are the
// user's and outlive the run), and stays behind as the keeper: it saves the
// console's modes, code pages and cursor, waits for each module in turn (a
// hand-over puts the next module into the job and tells the keeper its
// process before it runs), and when the last module of the chain has ended,
// gives the console back as it was found, removes the private files that
// remain, names the module and the cause in one line where the module
// crashed or ended without giving the console back, and ends with the
// module's exit code. When the console goes away (closed, logoff,
// shutdown) it ends the modules and removes their files before it ends;
// at its start it removes the private folders that ended runs left. It
// never reads the console: keys typed ahead stay in its input buffer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace zempral::keeper {

// The variable that names the keeper's process to the modules of its run.
inline constexpr const char* processVariable = "ZEMPRAL_KEEPER_PROCESS";

// The id of the keeper's process of this run, as the variable names it; 0
// when it names none.
[[nodiscard]] DWORD keeperProcessId() noexcept;

// The hand-over: `process` (id `id`), started suspended, runs next. The
// keeper is given a handle of its own to it before it runs.
void tellProcess(HANDLE process, DWORD id) noexcept;

// The one line about a module's end with exit code `code`, or nothing when
// none is due: a crash (an exception code) is named; an end that is asked
// for (Ctrl+C) is not; `held` (the module had not given the console back)
// names the exit code.
[[nodiscard]] std::string reportLine(const std::string& module, std::uint32_t code, bool held);

}  // namespace zempral::keeper
