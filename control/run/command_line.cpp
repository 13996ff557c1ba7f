// SPDX-License-Identifier: MIT
#include "control/run/command_line.hpp"

#include <getopt.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "terminal/host_words.hpp"

#if defined(_WIN32)
#include "control/host/windows/handles.hpp"
#include "terminal/windows/wide_text.hpp"
#endif

namespace zempral::command_line {

int answer(std::string_view program, std::string_view text) {
  const std::string shown = inCharset(text, messageCharset());
  errno = 0;
  const bool written = std::fwrite(shown.data(), 1, shown.size(), stdout) == shown.size();
  if (std::fflush(stdout) == 0 && written) return exitDone;
  // The C library gives its reason in the locale's language.
  const std::string reason = errno != 0 ? std::strerror(errno) : hostWords("cannot write");
  std::fputs(inCharset(filledIn(hostWords("%s: write error: %s"), {program, reason}) + "\n",
                       messageCharset())
                 .c_str(),
             stderr);
  return exitFailure;
}

int usageError(std::string_view program, std::string_view problem) {
  std::string message;
  if (!problem.empty()) message.append(program).append(": ").append(problem).append("\n");
  message.append(filledIn(hostWords("Try '%s --help' for more information."), {program}));
  message.append("\n");
  std::fputs(inCharset(message, messageCharset()).c_str(), stderr);
  return exitUsage;
}

std::optional<int> answerHelpOrVersion(std::string_view program, int count, char** arguments,
                                       const char* shortOptions, std::string (*help)(),
                                       std::string_view version) {
  static constexpr std::array<option, 3> options{{
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  }};
  switch (::getopt_long(count, arguments, shortOptions, options.data(), nullptr)) {
    case 'h':
      return answer(program, help());
    case 'V':
      return answer(program, version);
    case -1:
      return std::nullopt;
    default:
      return usageError(program);
  }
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
