// zempral: the launcher's program. Answers --help and --version without
// touching the terminal; any other argument is ignored.
#include <iostream>
#include <string_view>

#include "control/module_main.hpp"
#include "launcher/launcher.hpp"

namespace {

constexpr std::string_view usage =
    "Usage: zempral [--help | --version]\n"
    "\n"
    "The ZEMPRAL launcher: a full-screen menu on an 80 x 25 text screen.\n"
    "Move the highlight with the Up and Down arrows or the space bar and\n"
    "confirm with Enter. Entries 1 and 2 hand over to QX.LMD and KORBU.EXE\n"
    "in the current directory; entry 3 runs VARNOKI.BAT through the command\n"
    "interpreter named by COMSPEC; entry 4 returns to the prompt.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") {
      std::cout << usage;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "zempral " << ZEMPRAL_VERSION << '\n';
      return 0;
    }
  }
  return zempral::runModule("zempral", [](zempral::ModuleContext& context) {
    zempral::Launcher launcher{context};
    launcher.run();
  });
}
