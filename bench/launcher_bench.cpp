// SPDX-License-Identifier: MIT
// The launcher's figures on a pseudo-terminal: the bytes and the latency of
// one highlight move, the processor time while the menu box waits for a key,
// and the peak memory of the running launcher.
//
// Usage: launcher_bench [PATH-TO-ZEMPRAL]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Output gathers everything read since the start, so a search in it also finds text from earlier
// screens.
struct Launcher {
  int master = -1;
  pid_t pid = -1;
  std::string output;
};

// Runs the program on a new 25 by 80 terminal that is its controlling terminal and its streams 0
// to 2. True means only that the fork worked: a failed exec ends the child with 127 and shows up
// later, as output that does not come.
bool start(Launcher& launcher, const char* program) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int slave = -1;
  if (::openpty(&launcher.master, &slave, nullptr, nullptr, &size) != 0) return false;
  launcher.pid = ::fork();
  if (launcher.pid == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    ::close(launcher.master);
    ::setenv("TERM", "xterm", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(slave);
  return launcher.pid > 0;
}

// Reads whatever arrives within `quiet` of the last byte; the bytes read.
std::size_t readBurst(Launcher& launcher, std::chrono::milliseconds quiet,
                      Clock::time_point* lastByte = nullptr) {
  std::size_t total = 0;
  pollfd waiting{launcher.master, POLLIN, 0};
  // The quiet time starts anew after each read, so a burst may last far longer than `quiet` in
  // total.
  while (::poll(&waiting, 1, static_cast<int>(quiet.count())) > 0) {
    char buffer[8192];
    const ssize_t n = ::read(launcher.master, buffer, sizeof buffer);
    if (n <= 0) break;
    // Left untouched when nothing arrives, so the caller must set a starting value.
    if (lastByte != nullptr) *lastByte = Clock::now();
    launcher.output.append(buffer, static_cast<std::size_t>(n));
    total += static_cast<std::size_t>(n);
  }
  return total;
}

// Searches all output so far, so a text split over two reads is still found. The 10-second limit
// is checked between bursts only.
bool readUntil(Launcher& launcher, const std::string& text) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (launcher.output.find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    readBurst(launcher, std::chrono::milliseconds(50));
  }
  return true;
}

void type(const Launcher& launcher, const std::string& keys) {
  if (::write(launcher.master, keys.data(), keys.size()) < 0) std::perror("write");
}

// User and system time of the process, in clock ticks.
long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The program's name stands in parentheses and may itself hold blanks or parentheses, so the
  // fields are split after the last one. The first value is then field 3 of the line, and indices
  // 11 and 12 are fields 14 and 15, user and system time.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> values;
  for (std::string value; fields >> value;) values.push_back(value);
  return values.size() > 12 ? std::stol(values[11]) + std::stol(values[12]) : -1;
}

std::string statusField(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The colon keeps a longer name with the same beginning from matching.
    if (line.starts_with(name + ":")) {
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
  }
  return "?";
}

// Takes a copy, since it sorts. For an even count it gives the upper of the two middle values:
// index 20 of 40.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : ZEMPRAL_PATH;
  Launcher launcher;
  // Waiting for drawn output also catches a program that could not be executed, which start does
  // not report.
  if (!start(launcher, program) || !readUntil(launcher, "\xe2\x95\x9d")) {
    std::cerr << "launcher_bench: the launcher did not start: " << program << '\n';
    return 1;
  }
  type(launcher, "x");
  if (!readUntil(launcher, "Pfeiltasten")) {
    std::cerr << "launcher_bench: no menu\n";
    return 1;
  }
  // Reads the rest of the menu, so that its bytes are not counted with the first move.
  readBurst(launcher, std::chrono::milliseconds(200));

  constexpr int moves = 40;
  std::vector<double> bytes;
  std::vector<double> latencies;
  for (int i = 0; i < moves; ++i) {
    const auto typed = Clock::now();
    // A move that brings no output thus counts as 0 us.
    auto last = typed;
    type(launcher, "\x1b[B");  // Down
    // The burst ends after 30 ms of silence, but the latency runs to the last byte's arrival, so
    // that silence is not part of it.
    bytes.push_back(static_cast<double>(readBurst(launcher, std::chrono::milliseconds(30), &last)));
    latencies.push_back(std::chrono::duration<double, std::micro>(last - typed).count());
  }

  const long before = cpuTicks(launcher.pid);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  readBurst(launcher, std::chrono::milliseconds(1));
  const long waited = cpuTicks(launcher.pid) - before;
  // Must be read while the launcher still runs: a process that has ended no longer reports its
  // memory.
  const std::string peak = statusField(launcher.pid, "VmHWM");

  // After a multiple of four moves the highlight is on entry 1 again; Up
  // goes to the quit entry.
  static_assert(moves % 4 == 0);
  type(launcher, "\x1b[A\r");
  // Filled in by waitpid; a launcher ended by a signal has no exit code and is printed as -1.
  int status = 0;
  ::waitpid(launcher.pid, &status, 0);

  std::cout << "highlight move: " << median(bytes) << " bytes written (median of " << moves << "), "
            << median(latencies) << " us from key to last byte (median)\n"
            << "processor time while the menu box waits 3 s: " << waited << " clock ticks\n"
            << "peak memory of the running launcher (VmHWM): " << peak << '\n'
            << "exit code: " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << '\n';
  return 0;
}
