// SPDX-License-Identifier: MIT
#include "control/run/program_entry.hpp"

#if defined(_WIN32)
#include "control/run/command_line.hpp"

// The system's own text, so that every character of an argument comes
// through, whatever the ANSI code page holds.
int wmain(int argc, wchar_t** argv) {
  zempral::command_line::Utf8Arguments arguments(argc, argv);
  return zempral::programMain(argc, arguments.argv());
}
#else
int main(int argc, char** argv) {
  return zempral::programMain(argc, argv);
}
#endif
