// SPDX-License-Identifier: MIT
#include "control/run/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include "control/host/windows/handles.hpp"
#endif

namespace zempral::command_line {

int answer(std::string_view program, std::string_view text) {
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) == 0 && written) return exitDone;
  const char* reason = errno != 0 ? std::strerror(errno) : "cannot write";
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(program.size()), program.data(),
               reason);
  return exitFailure;
}

int usageError(std::string_view program, std::string_view problem) {
  std::string message;
  if (!problem.empty()) message.append(program).append(": ").append(problem).append("\n");
  message.append("Try '").append(program).append(" --help' for more information.\n");
  std::fputs(message.c_str(), stderr);
  return exitUsage;
}

std::vector<char*> argumentsNamed(const char* program, int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  if (arguments.empty()) arguments.push_back(nullptr);
  // getopt_long takes char* but changes only the order of the pointers.
  arguments[0] = const_cast<char*>(program);
  arguments.push_back(nullptr);
  return arguments;
}

#if defined(_WIN32)
Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) texts_.push_back(windows::narrow(argv[i]));
  for (std::string& text : texts_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}
#endif

}  // namespace zempral::command_line
