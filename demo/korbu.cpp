// SPDX-License-Identifier: MIT
// KORBU.EXE, the demo help for use during play: a sibling module in the DOS
// executable layout that the launcher's entry 2 chains to.
#include "demo/sibling.hpp"
#include "zempral/module_main.hpp"

int main() {
  return zempral::runModule("KORBU.EXE", [](zempral::ModuleContext& context) {
    zempral::demo::runSibling(context, "KORBU · Hilfe für das laufende Spiel (Demo)");
  });
}
