// SPDX-License-Identifier: MIT
// Text between the program's UTF-8 and the system's wide calls.
#pragma once

#include <string>
#include <string_view>

namespace zempral::windows {

// Text for the system's wide calls: `text` as UTF-8, or where its bytes are
// not UTF-8, in the ANSI code page, as the system's ANSI calls would read
// them. The program's own names (modules, the command tail) are plain
// ASCII; paths that come from the system come as UTF-8.
[[nodiscard]] std::wstring wide(std::string_view text);
// The system's wide text as UTF-8.
[[nodiscard]] std::string narrow(std::wstring_view text);

}  // namespace zempral::windows
