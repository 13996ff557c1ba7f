// SPDX-License-Identifier: MIT
// A demo sibling module: shows the common block it was handed, lets the user
// type a new commonText1, and on a key hands the process back to the
// launcher's module ZEMPRAL.LMD. QX.LMD and KORBU.EXE are two of them.
#pragma once

#include <string_view>

#include "zempral/module_context.hpp"

namespace zempral::demo {

// The launcher's own module, which the siblings chain back to.
inline constexpr std::string_view launcherModule = "ZEMPRAL.LMD";

// Runs the sibling titled `title` (UTF-8) in `context`. Does not return.
[[noreturn]] void runSibling(ModuleContext& context, std::string_view title);

}  // namespace zempral::demo
