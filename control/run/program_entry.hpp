// SPDX-License-Identifier: MIT
// The entry of a program of the set that takes a command line: main on
// POSIX, wmain on Windows with its arguments as UTF-8. Each such program
// links the entry and defines programMain.
#pragma once

namespace zempral {

// The program itself, given its arguments in the narrow form getopt_long
// reads; returns the exit status.
int programMain(int argc, char** argv);

}  // namespace zempral
