// SPDX-License-Identifier: MIT
// The command-line manners every program of the system shares: answers to
// --help and --version on standard output, usage errors on standard error,
// and the exit statuses of both, in the user's language (host_words.hpp).
// The options themselves are read with getopt_long.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zempral::command_line {

inline constexpr int exitDone = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// Writes the UTF-8 `text` to standard output in the messages' character
// set: exitDone, or exitFailure with "PROGRAM: write error: REASON" on
// standard error when it could not be written whole (a full disk, say).
int answer(std::string_view program, std::string_view text);

// A usage error: "PROGRAM: PROBLEM" when a problem is given (getopt_long
// names a bad option itself) and "Try 'PROGRAM --help' for more
// information." on standard error, in the user's language. Returns
// exitUsage.
int usageError(std::string_view program, std::string_view problem = {});

// Reads -h/--help and -V/--version, the options every program of the system
// takes, with getopt_long and `shortOptions` ("hV", or "+hV" to stop at the
// first operand): the exit status when one of them answers (`help()` or
// `version` on standard output) or an option is refused; nullopt once the
// options end, with optind at the first operand.
std::optional<int> answerHelpOrVersion(std::string_view program, int count, char** arguments,
                                       const char* shortOptions, std::string (*help)(),
                                       std::string_view version);

// The arguments for getopt_long with the program's own name in front, so that
// its messages name the program however it was started. The pointers stay
// those of `argv`.
std::vector<char*> argumentsNamed(const char* program, int argc, char** argv);

#if defined(_WIN32)
// The arguments of wmain, the system's own text, as UTF-8 for the programs'
// narrow argument lists: every character comes through, whatever the ANSI
// code page holds.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, wchar_t** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;
  [[nodiscard]] char** argv() noexcept { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};
#endif

}  // namespace zempral::command_line
