// SPDX-License-Identifier: MIT
// The end of a run whose console window closes with it. A program started
// on its own (by a double-click, from a shortcut) gets a console of its own,
// which Windows closes the moment the last process on it ends, taking the
// fatal report or the keeper's line with it. Where the console has no
// process but the run's, the end that leaves such a line asks for a key and
// waits for one, so that the line can be read; elsewhere (a command prompt,
// another program's console) it ends at once, as always.
#pragma once

#include <windows.h>

#include <span>

namespace zempral {

class ConsoleCalls;

// Whether every process on the console of `console` is one of `run`.
[[nodiscard]] bool consoleIsTheRuns(ConsoleCalls& console, std::span<const DWORD> run);

// Where the console is the run's alone and its input a console: drops the
// keys typed before, asks for a key below what the console shows and waits
// for one (a key press that gives a PC key code). Elsewhere it does nothing.
void holdReportForReading(ConsoleCalls& console, std::span<const DWORD> run);

// The same on the process's console, for a run of this process and the
// process `keeper` (0 for none). Never throws.
void holdReportForReading(DWORD keeper) noexcept;

}  // namespace zempral
