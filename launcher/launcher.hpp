// SPDX-License-Identifier: MIT
// The launcher: the program's entry, the introduction on a fresh start, the
// menu pass with its hand-over dispatch, and the way back to the menu after
// a trapped run-time error.
#pragma once

#include "launcher/menu_box.hpp"
#include "zempral/module_context.hpp"

namespace zempral {

class Launcher {
 public:
  explicit Launcher(ModuleContext& context);

  // Runs the launcher in its module: every path ends in a hand-over or in
  // the end of the program.
  [[noreturn]] void run();

 private:
  // The program entry: start, arm the trap, introduction or straight back
  // into the menu.
  [[noreturn]] void start();
  // The error handler, and the way into the menu when introDone is above 0.
  [[noreturn]] void ReturnToMenu();
  // Key hint, labels, menu box, then the chosen entry's action.
  [[noreturn]] void MenuPass();
  [[noreturn]] void dispatch(int selection);
  // Builds the labels of inner width `width` from entryTexts into
  // menuItems; the entry count.
  int buildLabels(int width);

  ModuleContext& context_;
  Console& console_;
  TextArray menuItems_;
  TextArray savedRows_;
};

}  // namespace zempral
