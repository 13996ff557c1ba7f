// SPDX-License-Identifier: MIT
// For tests: a program run as the foreground job of a pseudo-terminal, the
// way an interactive shell runs it. A small shell process leads the
// terminal's session, starts the program in a process group of its own,
// gives it the terminal and reports what becomes of it, one line each:
// "stopped", "continued", "exit N" or "signal N". It lives on after the job
// until the test ends, as an interactive shell does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zempral::testing_support {

struct JobStart {
  std::string program;
  std::string directory = ".";
  std::vector<std::pair<std::string, std::string>> environment;  // set on top of this one
  winsize size{25, 80, 0, 0};
};

// Resource limits set for the program: the resource and its limits.
using Limits = std::vector<std::pair<int, rlimit>>;

class PtyJob {
 public:
  using Milliseconds = std::chrono::milliseconds;

  explicit PtyJob(const JobStart& start, const Limits& limits = {}) {
    winsize size = start.size;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    ::tcgetattr(slave_, &before_);
    int reports[2];
    if (::pipe(reports) != 0) throw std::runtime_error("pipe");
    shell_ = ::fork();
    if (shell_ == 0) {
      ::close(reports[0]);
      lead(reports[1], start, limits);
    }
    ::close(reports[1]);
    reports_ = reports[0];
    const std::string pid = readLine(Milliseconds(5000), Output::read);
    if (pid.rfind("pid ", 0) != 0) throw std::runtime_error("the job did not start: " + pid);
    job_ = std::stoi(pid.substr(4));
  }

  ~PtyJob() {
    ::kill(-job_, SIGKILL);
    ::kill(shell_, SIGKILL);
    ::waitpid(shell_, nullptr, 0);
    ::close(master_);
    ::close(slave_);
    ::close(reports_);
  }
  PtyJob(const PtyJob&) = delete;
  PtyJob& operator=(const PtyJob&) = delete;

  // The job's process id (also its process group).
  [[nodiscard]] pid_t pid() const noexcept { return job_; }

  // Reads the terminal's output until `text` has appeared after `from`.
  bool waitFor(std::string_view text, std::size_t from = 0,
               Milliseconds limit = Milliseconds(10000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (output_.find(text, from) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= until) return false;
      drain(20);
    }
    return true;
  }
  // Reads what comes until `milliseconds` pass without output.
  void drain(int milliseconds) {
    pollfd watched{master_, POLLIN, 0};
    while (::poll(&watched, 1, milliseconds) > 0) {
      char buffer[4096];
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) return;
      output_.append(buffer, static_cast<std::size_t>(count));
    }
  }
  void type(std::string_view keys) const {
    if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      throw std::runtime_error("typing failed");
    }
  }
  // Whether the terminal's output is read while waiting for a report; left
  // unread, the job's writes soon block.
  enum class Output : bool { unread, read };
  // The next line the shell reports, or "" after `limit`.
  std::string report(Milliseconds limit = Milliseconds(10000), Output output = Output::read) {
    return readLine(limit, output);
  }
  void signal(int number) const { ::kill(job_, number); }
  // Stops or resumes the terminal's taking of output, as a stalled link
  // does: the job's writes then wait, or fail where they may not wait.
  void takeOutput(bool take) const { ::tcflow(slave_, take ? TCOON : TCOOFF); }
  // Resizes the terminal; the kernel tells the foreground job.
  void resize(unsigned short rows, unsigned short columns) const {
    const winsize size{rows, columns, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  // Waits until the job has read everything typed.
  bool waitForInputTaken() {
    for (int i = 0; i < 250; ++i) {
      int queued = 0;
      if (::ioctl(slave_, FIONREAD, &queued) == 0 && queued == 0) return true;
      drain(20);
    }
    return false;
  }
  [[nodiscard]] bool raw() const { return (settings().c_lflag & (ECHO | ICANON)) == 0; }
  // Waits until the job has set raw mode.
  bool waitForRaw() {
    for (int i = 0; i < 100 && !raw(); ++i) drain(20);
    return raw();
  }
  // What is still waiting in the terminal's input queue, once the job has
  // ended: read raw, so that no line discipline holds anything back.
  [[nodiscard]] std::string queuedInput() const {
    termios rawSettings = settings();
    ::cfmakeraw(&rawSettings);
    rawSettings.c_cc[VMIN] = 0;
    rawSettings.c_cc[VTIME] = 0;
    ::tcsetattr(slave_, TCSANOW, &rawSettings);
    std::string queued;
    char buffer[256];
    ssize_t count = 0;
    while ((count = ::read(slave_, buffer, sizeof buffer)) > 0) {
      queued.append(buffer, static_cast<std::size_t>(count));
    }
    return queued;
  }

  [[nodiscard]] termios settings() const {
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
  }
  // Whether the terminal's settings are those from before the job.
  [[nodiscard]] bool restored() const {
    const termios now = settings();
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           now.c_cflag == before_.c_cflag && now.c_lflag == before_.c_lflag &&
           std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
  }
  // Whether the last use of the alternate screen and of the cursor in the
  // output left both as a shell expects them: normal screen, cursor shown.
  [[nodiscard]] bool screenGivenBack() const {
    const auto entered = output_.rfind("\x1b[?1049h");
    const auto left = output_.rfind("\x1b[?1049l");
    const auto hidden = output_.rfind("\x1b[?25l");
    const auto shown = output_.rfind("\x1b[?25h");
    const auto none = std::string::npos;
    return (entered == none || (left != none && left > entered)) &&
           (hidden == none || (shown != none && shown > hidden));
  }
  // Whether every report and key mode a program may switch on was switched
  // off after it was last switched on: mouse reports and their encodings,
  // focus events, bracketed paste, the cursor keys and the keypad.
  [[nodiscard]] bool modesSwitchedOff() const {
    for (const char* mode : {"9", "1000", "1001", "1002", "1003", "1005", "1006", "1015", "1016",
                             "1004", "2004", "1"}) {
      const std::string set = std::string("\x1b[?") + mode;
      if (!switchedOff(set + "h", set + "l")) return false;
    }
    return switchedOff("\x1b=", "\x1b>");
  }
  [[nodiscard]] const std::string& output() const noexcept { return output_; }

 private:
  [[nodiscard]] bool switchedOff(const std::string& on, const std::string& off) const {
    const auto lastOn = output_.rfind(on);
    const auto lastOff = output_.rfind(off);
    return lastOn == std::string::npos || (lastOff != std::string::npos && lastOff > lastOn);
  }
  std::string readLine(Milliseconds limit, Output output) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (output == Output::read) drain(0);  // the job may block on a full terminal otherwise
      pollfd watched{reports_, POLLIN, 0};
      if (::poll(&watched, 1, 20) <= 0) continue;
      char c = 0;
      if (::read(reports_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  [[noreturn]] void lead(int reportFd, const JobStart& start, const Limits& limits) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    int go[2];
    if (::pipe(go) != 0) ::_exit(90);
    const pid_t job = ::fork();
    if (job == 0) {
      char byte = 0;
      ::close(go[1]);
      (void)!::read(go[0], &byte, 1);
      run(start, limits);
    }
    ::setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave_, job);
    (void)!::write(go[1], "g", 1);
    std::string line = "pid " + std::to_string(job) + "\n";
    (void)!::write(reportFd, line.data(), line.size());
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED | WCONTINUED) < 0) ::_exit(0);
      if (WIFSTOPPED(status)) line = "stopped\n";
      if (WIFCONTINUED(status)) line = "continued\n";
      if (WIFEXITED(status)) line = "exit " + std::to_string(WEXITSTATUS(status)) + "\n";
      if (WIFSIGNALED(status)) line = "signal " + std::to_string(WTERMSIG(status)) + "\n";
      (void)!::write(reportFd, line.data(), line.size());
      // As an interactive shell, the leader lives on after its job, so
      // that the terminal does not hang up on what the job left behind.
      while (WIFEXITED(status) || WIFSIGNALED(status)) ::pause();
    }
  }

  [[noreturn]] void run(const JobStart& start, const Limits& limits) {
    ::setpgid(0, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(slave_, fd);
    ::close(master_);
    ::setenv("TERM", "xterm", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::unsetenv("COLORTERM");
    ::unsetenv("ESCDELAY");
    for (const auto& [name, value] : start.environment) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [resource, limit] : limits) {
      if (::setrlimit(resource, &limit) != 0) ::_exit(93);
    }
    if (::chdir(start.directory.c_str()) != 0) ::_exit(92);
    ::execl(start.program.c_str(), start.program.c_str(), static_cast<char*>(nullptr));
    ::_exit(91);
  }

  int master_ = -1;
  int slave_ = -1;
  int reports_ = -1;
  pid_t shell_ = -1;
  pid_t job_ = -1;
  termios before_{};
  std::string output_;
};

}  // namespace zempral::testing_support
