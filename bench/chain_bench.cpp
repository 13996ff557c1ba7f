// SPDX-License-Identifier: MIT
// chain_bench: the cost of a chain hand-over, on a pseudo-terminal.
//
//   1. A module draws a screen and hands over, again and again, to a module
//      that hands over at once (this program, packed as HOP.LMD): the time
//      from chainTo to the next module's main, and to its console being
//      ready; and the bytes all those hand-overs write to the terminal,
//      against a run with one hand-over, up to the end sequence (should be
//      0). The same times once more with each hand-over made ready ahead
//      (prepareChainTo), as the launcher does in its pause.
//   2. The way back: the launcher comes back from a sibling at the title
//      picture and the menu (ZEMPRAL.LMD, chained to with introDone 1): the
//      time from the sibling's chainTo to the launcher's last byte of the
//      menu; and that time added to one hand-over's time to the next
//      module's console (a sum of the two, not a measured round trip).
//
// Usage: chain_bench [HOPS]   (default 200)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "control/chain/module_header.hpp"
#include "zempral/module_main.hpp"

namespace {

using namespace zempral;

std::int64_t nowNs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The module packed as HOP.LMD is this program: it uses no streams, as a
// module does not, so that its start is a module's start.
void writeFile(const std::string& path, std::string_view bytes, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) std::exit(1);
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put <= 0) std::exit(1);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  ::close(fd);
}

void logTime(const char* what, std::int64_t ns) {
  writeFile(std::getenv("BENCH_LOG"), std::string(what) + ' ' + std::to_string(ns) + '\n',
            O_APPEND);
}

// One module of the chain: the first one draws a screen; every one hands
// over to the next until BENCH_HOPS reaches 0, then to BENCH_LAST (or ends).
int hop(std::int64_t startedAt) {
  return runModule("HOP.LMD", [startedAt](ModuleContext& context) {
    context.run([&] {
      context.startProgram();
      const int left = std::atoi(std::getenv("BENCH_HOPS"));
      if (context.common().introDone > 0.0F) {
        logTime("main", startedAt);
        logTime("ready", nowNs());
      } else {
        Console& console = context.console();
        console.setColour(14, 1);
        console.clearScreen();
        for (int row = 1; row <= 24; ++row) {
          console.moveCursor(row, 1);
          console.printText(Text(std::string(79, static_cast<char>('A' + row))));
        }
        console.flush();
        context.common().introDone = 1.0F;
      }
      const char* last = std::getenv("BENCH_LAST");
      if (left == 0 && (last == nullptr || *last == '\0')) context.endProgram();
      ::setenv("BENCH_HOPS", std::to_string(left - 1).c_str(), 1);
      const char* next = left == 0 ? last : "HOP.LMD";
      // As the launcher does in its pause before a hand-over.
      if (std::getenv("BENCH_PREPARE") != nullptr) context.prepareChainTo(next);
      logTime("chain", nowNs());
      context.chainTo(Text(next));
    });
  });
}

std::string readFile(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  std::array<char, 65536> buffer{};
  ssize_t got = 0;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

void packModule(const std::string& program, const std::string& module) {
  const std::string code = readFile(program);
  const auto header =
      module::encodeHeader(module::launcherHeader(static_cast<std::uint32_t>(code.size())));
  writeFile(module, std::string(header.begin(), header.end()) + code, O_TRUNC);
}

struct Output {
  std::string bytes;
  std::int64_t lastByteAt = 0;
};

// Runs HOP.LMD on a fresh pseudo-terminal in `dir`, each hand-over made
// ready ahead when `prepared` is set; reads what it writes
// until it ends or, when `quietEnd` is set, until nothing came for that long
// (then the module is asked to end with SIGTERM).
Output runChain(const std::string& dir, int hops, const std::string& last,
                std::chrono::milliseconds quietEnd, bool prepared = false) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::exit(1);
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    ::close(slave);
    ::close(master);
    if (::chdir(dir.c_str()) != 0) ::_exit(1);
    ::setenv("TERM", "xterm", 1);
    ::setenv("BENCH_HOPS", std::to_string(hops).c_str(), 1);
    ::setenv("BENCH_LAST", last.c_str(), 1);
    ::setenv("BENCH_LOG", (dir + "/log").c_str(), 1);
    if (prepared) ::setenv("BENCH_PREPARE", "1", 1);
    std::string name = "HOP.LMD";
    std::array<char*, 2> argv{name.data(), nullptr};
    ::execv("/proc/self/exe", argv.data());
    ::_exit(1);
  }
  ::close(slave);
  Output out;
  const int quiet = quietEnd.count() > 0 ? static_cast<int>(quietEnd.count()) : -1;
  for (;;) {
    pollfd wait{master, POLLIN, 0};
    const int ready = ::poll(&wait, 1, quiet);
    if (ready == 0) {
      ::kill(child, SIGTERM);
      quietEnd = std::chrono::milliseconds(0);
      continue;
    }
    std::array<char, 65536> buffer{};
    const ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n <= 0) break;
    if (quietEnd.count() > 0) out.lastByteAt = nowNs();
    out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::waitpid(child, nullptr, 0);
  ::close(master);
  return out;
}

std::vector<std::pair<std::string, std::int64_t>> logOf(const std::string& dir) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  const std::string log = readFile(dir + "/log");
  std::string_view rest = log;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const auto blank = line.find(' ');
    std::int64_t ns = 0;
    if (blank == std::string_view::npos ||
        std::from_chars(line.data() + blank + 1, line.data() + line.size(), ns).ec != std::errc{}) {
      break;
    }
    entries.emplace_back(std::string(line.substr(0, blank)), ns);
  }
  ::unlink((dir + "/log").c_str());
  return entries;
}

// The bytes before the program's end sequence: the line ends that take the
// cursor below the screen, then an SGR reset.
std::size_t beforeEnd(const std::string& bytes) {
  auto end = bytes.rfind("\x1b[0m");
  if (end == std::string::npos) return bytes.size();
  while (end >= 2 && bytes.compare(end - 2, 2, "\r\n") == 0) end -= 2;
  return end;
}

// From each "chain" entry of `entries` to the next module's "main" and
// "ready" entries.
void timesOfHandOvers(const std::vector<std::pair<std::string, std::int64_t>>& entries,
                      std::vector<std::int64_t>& toMain, std::vector<std::int64_t>& toReady) {
  for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
    if (entries[i - 1].first == "chain" && entries[i].first == "main") {
      toMain.push_back(entries[i].second - entries[i - 1].second);
      toReady.push_back(entries[i + 1].second - entries[i - 1].second);
    }
  }
}

double medianMicros(std::vector<std::int64_t> ns) {
  if (ns.empty()) return 0;
  std::sort(ns.begin(), ns.end());
  return static_cast<double>(ns[ns.size() / 2]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t startedAt = nowNs();
  const std::string self = argv[0] != nullptr ? argv[0] : "";
  if (self == "HOP.LMD") return hop(startedAt);

  const int hops = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const char* temporary = std::getenv("TMPDIR");
  std::string dir = std::string(temporary != nullptr ? temporary : "/tmp") + "/chain_bench_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  packModule("/proc/self/exe", dir + "/HOP.LMD");
  writeFile(dir + "/ZEMPRAL.LMD", readFile(ZEMPRAL_MODULE), O_TRUNC);

  // Both runs end in a module that was chained to, so that they end alike:
  // the difference is what the further hand-overs write.
  const Output alone = runChain(dir, 1, "", std::chrono::milliseconds(0));
  (void)logOf(dir);
  const Output chained = runChain(dir, hops + 1, "", std::chrono::milliseconds(0));
  std::vector<std::int64_t> toMain;
  std::vector<std::int64_t> toReady;
  timesOfHandOvers(logOf(dir), toMain, toReady);
  (void)runChain(dir, hops + 1, "", std::chrono::milliseconds(0), true);
  std::vector<std::int64_t> preparedToMain;
  std::vector<std::int64_t> preparedToReady;
  timesOfHandOvers(logOf(dir), preparedToMain, preparedToReady);

  std::vector<std::int64_t> back;
  for (int run = 0; run < 10; ++run) {
    const Output toLauncher = runChain(dir, 1, "ZEMPRAL.LMD", std::chrono::milliseconds(300));
    const auto log = logOf(dir);
    if (!log.empty() && toLauncher.lastByteAt > 0)
      back.push_back(toLauncher.lastByteAt - log.back().second);
  }
  std::filesystem::remove_all(dir);

  const double hopMain = medianMicros(toMain);
  const double hopReady = medianMicros(toReady);
  const double sibToMenu = medianMicros(back);
  std::printf("hand-overs measured:                         %zu\n", toMain.size());
  std::printf("chainTo -> next module's main (median):       %.0f us\n", hopMain);
  std::printf("chainTo -> next module's console ready:       %.0f us\n", hopReady);
  std::printf("the same, prepared ahead as in the pause:     %.0f us, %.0f us\n",
              medianMicros(preparedToMain), medianMicros(preparedToReady));
  std::printf("sibling chainTo -> launcher back at the menu: %.0f us (median of %zu)\n", sibToMenu,
              back.size());
  std::printf("sum of a hand-over to a console and the way back: %.0f us\n", hopReady + sibToMenu);
  // The program's end sequence is no part of a hand-over (a module that was
  // chained to may end with other bytes than a fresh one): both runs count
  // up to it.
  const std::size_t aloneBytes = beforeEnd(alone.bytes);
  const std::size_t chainedBytes = beforeEnd(chained.bytes);
  std::printf("terminal bytes with one hand-over:            %zu (end sequence %zu)\n", aloneBytes,
              alone.bytes.size() - aloneBytes);
  std::printf("terminal bytes with %d more hand-overs:      %zu (end sequence %zu)\n", hops,
              chainedBytes, chained.bytes.size() - chainedBytes);
  std::printf("bytes written by the further hand-overs:      %zd\n",
              static_cast<ssize_t>(chainedBytes) - static_cast<ssize_t>(aloneBytes));
  return 0;
}
