// SPDX-License-Identifier: MIT
// A sibling module of the ZEMPRAL launcher: shows the common block it was
// handed, lets the user type a new commonText1 and chains back to the
// launcher's module ZEMPRAL.LMD with the changed block.
#include <string>
#include <zempral/module_main.hpp>

using namespace zempral;

namespace {

void showAt(Console& console, int row, const Text& text) {
  console.moveCursor(row, 3);
  console.printText(text);
}

}  // namespace

int main() {
  return runModule("hello-module", [](ModuleContext& context) {
    context.run([&context] {
      context.startProgram();
      Console& console = context.console();
      CommonBlock& common = context.common();
      console.setColour(15, 1);  // white on blue
      console.clearScreen();
      showAt(console, 2, textOf("Hallo! Der Starter übergab diesen gemeinsamen Block:"));
      showAt(console, 4, Text("introDone    " + std::to_string(common.introDone)));
      showAt(console, 5, join(Text("commonText1  "), common.commonText1));
      showAt(console, 7, textOf("Neuer commonText1, Enter führt zurück zum Starter:"));
      console.moveCursor(8, 3);
      std::string typed;
      for (Text key = console.readKeys(1); codeOf(key) != 13; key = console.readKeys(1)) {
        if (codeOf(key) < 32 || typed.size() >= 60) continue;  // printable keys only
        typed += key.bytes();
        console.printText(key);
      }
      common.commonText1 = Text(typed);
      context.chainTo(Text("ZEMPRAL.LMD"));
    });
  });
}
