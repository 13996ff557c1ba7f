// SPDX-License-Identifier: MIT
// The names of private files, the same on every system: each file lies
// alone in a new directory whose name starts with "zempral-", and is named
// after the last part of its module's name. `separators` are the characters
// that part a path on the system at hand.
#pragma once

#include <string>
#include <string_view>

namespace zempral::private_files {

inline constexpr std::string_view directoryPrefix = "zempral-";

// The last part of the module name `name`, as a file name of its own;
// "module" where that part is empty, "." or "..".
[[nodiscard]] std::string fileNameOf(std::string_view name, std::string_view separators);

// The directory of `path`: all before its last separator; empty for none.
[[nodiscard]] std::string_view parentOf(std::string_view path, std::string_view separators);

// Whether the last part of `directory` is the name of a private directory.
[[nodiscard]] bool namesPrivateDirectory(std::string_view directory, std::string_view separators);

}  // namespace zempral::private_files
