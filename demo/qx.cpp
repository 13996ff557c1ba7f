// SPDX-License-Identifier: MIT
// QX.LMD, the demo player-character data management: a sibling module that
// the launcher's entry 1 chains to.
#include "demo/sibling.hpp"
#include "zempral/module_main.hpp"

int main() {
  return zempral::runModule("QX.LMD", [](zempral::ModuleContext& context) {
    zempral::demo::runSibling(context, "QX · Verwaltung der Spielerdaten (Demo)");
  });
}
