// SPDX-License-Identifier: MIT
// A module for the Windows hand-over tests, on a headless console. Started
// fresh, it leaves a keeper behind, fills the common block and chains to
// the module named by PROBE_NEXT; a trapped error is written to PROBE_LOG
// as "trapped N". Started by the hand-over, it writes what it received to
// PROBE_LOG and ends as PROBE_END says: "crash" (an access violation),
// "wait" (it runs until it is ended) or a number, its exit code.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "control/chain/handover.hpp"
#include "control/host/windows/process_host.hpp"
#include "control/keeper/keeper.hpp"
#include "control/run/hosted_module_context.hpp"
#include "tests/support/headless.hpp"
#include "tests/support/hex.hpp"

namespace {

using namespace zempral;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void log(const std::string& line) {
  std::ofstream(variable("PROBE_LOG"), std::ios::app | std::ios::binary) << line << '\n';
}

[[noreturn]] void endAsTold() {
  if (variable("PROBE_END") == "crash") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  if (variable("PROBE_END") == "wait") ::Sleep(INFINITE);
  ::ExitProcess(static_cast<UINT>(std::strtoul(variable("PROBE_END").c_str(), nullptr, 10)));
}

void chained(const ProcessState& state) {
  const CommonBlock& common = state.common;
  const std::string number2(common.commonNumber2.begin(), common.commonNumber2.end());
  log("chained " + std::to_string(common.introDone) + " " + hexOf(number2) + " " +
      std::string(common.commonText1.bytes()) + " " + std::string(common.commonText2.bytes()) +
      " variable " + (std::getenv(handOverVariable) != nullptr ? "set" : "gone") + " keeper " +
      (keeper::adopt(state.keeper) >= 0 ? "adopted" : "none"));
  endAsTold();
}

void fresh() {
  HeadlessConsole headless;
  WindowsProcessHost host;
  HostedModuleContext context{headless.console, host, std::nullopt};
  context.run([&context] {
    context.startProgram();
    context.setErrorHandler([&context] {
      log("trapped " + std::to_string(context.errorNumber()));
      context.endProgram();
    });
    context.common().introDone = 1.0F;
    context.common().commonNumber2 = {0x01, 0x02, 0xFE, 0xFF};
    context.common().commonText1 = Text("erste");
    context.common().commonText2 = Text("zweite");
    context.chainTo(Text(variable("PROBE_NEXT")));
  });
}

}  // namespace

int main() {
  if (const auto state = takeInheritedState()) chained(*state);
  keeper::start("PROBE");
  fresh();
}
