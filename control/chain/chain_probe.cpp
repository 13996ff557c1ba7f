// SPDX-License-Identifier: MIT
// A module for the hand-over tests: it appends what it received to the file
// named by PROBE_LOG (common block, screen, waiting keys, environment,
// descriptors and signals at its start, directory, process id, the file it
// runs from; and the signals once it runs), adds "+probe" to
// commonText1 as a sibling might, and chains on to the first name of the
// comma-separated list PROBE_NEXT, or ends when the list is empty. With
// PROBE_WAIT set it first shows "PROBE WAITING" and waits for a key ('q'
// ends it). With PROBE_CRASH set it shows "PROBE CRASHING" and dies of a
// segmentation fault right after that first frame; with PROBE_RAISE set to a
// signal's number it raises that signal at the very start of a chained run,
// before anything else, and with PROBE_NO_DEATH_SIGNAL set a chained run
// clears its parent-death signal; with PROBE_PAUSE set to
// a file name it creates that file before anything is shown and waits for
// a signal; with PROBE_SHELL set it runs that command through COMSPEC
// and ends. With PROBE_FILL set it hands on both common texts at their
// longest, 32767 bytes each, instead of adding to the first, unless they
// are that long already.
#include <dirent.h>
#include <fcntl.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "control/chain/handover.hpp"
#include "tests/support/hex.hpp"
#include "zempral/module_main.hpp"

extern "C" char** environ;  // NOLINT: the POSIX name of the environment

namespace {

using namespace zempral;

std::string openDescriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    list += (list.empty() ? "" : ",") + name;
  }
  ::closedir(dir);
  return list;
}

// The ignored and the blocked signals, as the process's status lists them.
std::string signalsOf() {
  std::ifstream status("/proc/self/status");
  std::string ignored = "?";
  std::string blocked = "?";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:\t")) ignored = line.substr(8);
    if (line.starts_with("SigBlk:\t")) blocked = line.substr(8);
  }
  return ignored + " " + blocked;
}

bool variableInEnvironment() {
  const std::string prefix = std::string(handOverVariable) + "=";
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(prefix)) return true;
  }
  return false;
}

std::string screenOf(const TextScreen& screen) {
  std::string cells;
  for (const Cell& cell : screen.state().cells) {
    cells += static_cast<char>(cell.character);
    cells += static_cast<char>(cell.attribute);
  }
  return hexOf(cells) + " " + std::to_string(screen.cursorRow()) + " " +
         std::to_string(screen.cursorColumn()) + " " + std::to_string(screen.attribute());
}

// What the probe found before its start took the hand-over.
struct AtStart {
  std::string descriptors;
  std::string variable;
  ino_t stateFile = 0;  // what the descriptor the variable names refers to
  std::string signals;  // ignored and blocked
};

// Whether the descriptor the hand-over variable named at the start still
// refers to the state's file; the number itself may since serve another.
bool stateStillOpen(const AtStart& start) {
  struct stat info {};
  return ::fstat(std::atoi(start.variable.c_str()), &info) == 0 && info.st_ino == start.stateFile;
}

ino_t fileOf(const char* descriptor) {
  struct stat info {};
  return descriptor != nullptr && ::fstat(std::atoi(descriptor), &info) == 0 ? info.st_ino : 0;
}

// The file this process runs from, as the kernel names it.
std::string imageOfProcess() {
  std::array<char, 4096> path{};
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : "?";
}

void record(ModuleContext& context, const std::string& program, const AtStart& start) {
  const CommonBlock& common = context.common();
  std::string keys;
  for (Text key = context.console().pollKey(); !key.empty(); key = context.console().pollKey()) {
    keys += key.bytes();
  }
  std::array<char, 4096> cwd{};
  std::ofstream log(std::getenv("PROBE_LOG"), std::ios::app);
  log << "program " << program << '\n'
      << "introDone " << std::bit_cast<std::uint32_t>(common.introDone) << '\n'
      << "number2 "
      << hexOf(std::string_view(reinterpret_cast<const char*>(common.commonNumber2.data()), 4))
      << '\n'
      << "text1 " << hexOf(common.commonText1.bytes()) << '\n'
      << "text2 " << hexOf(common.commonText2.bytes()) << '\n'
      << "screen " << screenOf(context.console().screen()) << '\n'
      << "keys " << hexOf(keys) << '\n'
      << "variable " << (variableInEnvironment() ? "present" : "absent") << '\n'
      << "descriptors " << start.descriptors << '\n'
      << "handover " << start.variable << ' ' << (stateStillOpen(start) ? "open" : "closed") << '\n'
      << "directory " << (::getcwd(cwd.data(), cwd.size()) ? cwd.data() : "?") << '\n'
      << "pid " << ::getpid() << '\n'
      << "image " << imageOfProcess() << '\n'
      << "signals " << start.signals << '\n'
      << "running " << signalsOf() << '\n'
      << "end\n";
}

// The longest text value, each byte told from its neighbours: `seed`, then
// counting on by one, as a byte.
Text longestText(unsigned seed) {
  return Text::made(Text::maxLength, CallSite::current(), [seed](char* out) {
    for (std::size_t i = 0; i < Text::maxLength; ++i) out[i] = static_cast<char>(seed + i);
  });
}

void fillCommonTexts(CommonBlock& common) {
  if (common.commonText1.length() == Text::maxLength) return;
  common.commonText1 = longestText(1);
  common.commonText2 = longestText(2);
}

}  // namespace

int main(int /*argc*/, char** argv) {
  const std::string program = argv[0] != nullptr ? argv[0] : "";
  const char* variable = std::getenv(handOverVariable);
  const AtStart start{openDescriptors(), variable != nullptr ? variable : "", fileOf(variable),
                      signalsOf()};
#if defined(__linux__)
  // Only the keeper's channel then tells a chained run that the keeper has
  // gone, as on a system without a parent-death signal.
  if (variable != nullptr && std::getenv("PROBE_NO_DEATH_SIGNAL") != nullptr) {
    ::prctl(PR_SET_PDEATHSIG, 0);
  }
#endif
  // A signal in the moment after a hand-over's exec, before any handler.
  if (const char* raised = std::getenv("PROBE_RAISE"); raised != nullptr && variable != nullptr) {
    ::raise(std::atoi(raised));
  }
  return runModule("chain_probe", [&](ModuleContext& context) {
    context.run([&] {
      context.startProgram();
      record(context, program, start);
      if (const char* pause = std::getenv("PROBE_PAUSE")) {
        const std::ofstream created(pause);
        for (;;) ::pause();
      }
      if (const char* command = std::getenv("PROBE_SHELL")) {
        context.runShell(Text(command));
        context.endProgram();
      }
      if (std::getenv("PROBE_CRASH") != nullptr) {
        context.console().printText(Text("PROBE CRASHING"));
        context.console().flush();
        ::signal(SIGSEGV, SIG_DFL);  // no sanitizer's handler in between
        ::raise(SIGSEGV);
      }
      if (std::getenv("PROBE_WAIT") != nullptr) {
        Console& console = context.console();
        console.moveCursor(1, 1);
        console.printText(Text("PROBE WAITING"));
        if (console.readKeys(1).bytes() == "q") context.endProgram();
      }
      const char* next = std::getenv("PROBE_NEXT");
      const std::string list = next != nullptr ? next : "";
      if (list.empty()) context.endProgram();
      const auto comma = list.find(',');
      ::setenv("PROBE_NEXT", comma == std::string::npos ? "" : list.substr(comma + 1).c_str(), 1);
      if (std::getenv("PROBE_FILL") != nullptr) {
        fillCommonTexts(context.common());
      } else {
        context.common().commonText1 = join(context.common().commonText1, Text("+probe"));
      }
      context.chainTo(Text(list.substr(0, comma)));
    });
  });
}
