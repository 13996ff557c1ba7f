// SPDX-License-Identifier: MIT
// The launcher for real: build/zempral on a pseudo-terminal, from the notice
// to the quit entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "control/test_files.hpp"
#include "tests/support/german_locales.hpp"
#include "tests/support/pty_job.hpp"

namespace {

using std::chrono::steady_clock;

class Pty {
 public:
  Pty() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) master_ = slave_ = -1;
  }
  ~Pty() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  [[nodiscard]] bool open() const { return master_ >= 0; }
  [[nodiscard]] int slave() const { return slave_; }

  // Starts `program` with the pseudo-terminal as its controlling terminal.
  pid_t start(const char* program) const {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave_, fd);
      ::close(master_);
      ::setenv("TERM", "xterm", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      ::execl(program, program, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  }

  // Reads what the program writes until `output` holds `text`; false when
  // it does not come within a few seconds.
  bool readUntil(const std::string& text) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (output.find(text, searched_) == std::string::npos) {
      if (steady_clock::now() > deadline || !readSome(100)) return false;
    }
    searched_ = output.find(text, searched_) + text.size();
    return true;
  }

  // Reads what the program writes until it has ended; its wait status, or
  // -1 when it does not end within a few seconds.
  int readUntilEnd(pid_t child) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    int status = -1;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (steady_clock::now() > deadline) return -1;
      readSome(50);
    }
    while (readSome(0) && pendingInput()) {
    }
    return status;
  }

  void type(const std::string& keys) const {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  std::string output;

 private:
  [[nodiscard]] bool pendingInput() const {
    pollfd waiting{master_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
  }

  bool readSome(int milliseconds) {
    pollfd waiting{master_, POLLIN, 0};
    if (::poll(&waiting, 1, milliseconds) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  int slave_ = -1;
  std::size_t searched_ = 0;
};

// Ends the program if the test stops before the program has ended.
struct ChildGuard {
  pid_t pid;
  bool ended = false;
  ~ChildGuard() {
    if (ended || pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(ZempralOnATerminal, QuitEntryEndsWithExitCodeZeroAndTheTerminalAsFound) {
  Pty pty;
  ASSERT_TRUE(pty.open());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);

  const pid_t child = pty.start(ZEMPRAL_PATH);
  ASSERT_GT(child, 0);
  ChildGuard guard{child};
  ASSERT_TRUE(pty.readUntil("\x1b[?1049h")) << "no alternate screen";  // enter it
  ASSERT_TRUE(pty.readUntil("\xe2\x95\x9d")) << pty.output;            // the notice's last corner
  pty.type("x");
  ASSERT_TRUE(pty.readUntil("Pfeiltasten")) << "no menu";
  pty.type("\x1b[A");  // Up: from entry 1 to entry 4
  pty.type("\r");
  const int status = pty.readUntilEnd(child);
  guard.ended = status != -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(sameSettings(before, after));
  const auto left = pty.output.rfind("\x1b[?1049l");  // leave the alternate screen
  EXPECT_NE(left, std::string::npos);
  EXPECT_NE(pty.output.find("\x1b[?25h", pty.output.rfind("Pfeiltasten")), std::string::npos)
      << "cursor shown again";
}

TEST(ZempralOnATerminal, EnterTypedDuringThePauseEndsTheBatchFilesLineRead) {
  // Entry 3 runs VARNOKI.BAT, which waits for Enter; the Enter typed while
  // the launcher pauses before it must end that wait, as it did on the PC.
  zempral::testing_support::PtyJob job(
      {ZEMPRAL_PATH, DEMO_DIR, {{"COMSPEC", DEMO_DIR "/command.sh"}}});
  ASSERT_TRUE(job.waitFor("\xe2\x95\x9d")) << "the notice's last corner";
  job.type("x");
  ASSERT_TRUE(job.waitFor("Pfeiltasten")) << "no menu";
  job.type("\x1b[B\x1b[B\r");  // Down, Down: entry 3
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  job.type("\r");  // during the one-second pause
  EXPECT_TRUE(job.waitFor("Weiter mit der Eingabetaste")) << job.output();
  EXPECT_EQ(job.report(std::chrono::milliseconds(5000)), "exit 0")
      << "the batch file still waits for a line";
  EXPECT_TRUE(job.restored());
}

// The hex form of the longest text the probe hands on from `seed`.
std::string longestTextHex(unsigned seed) {
  constexpr std::size_t longest = 32767;
  std::string hex;
  for (std::size_t i = 0; i < longest; ++i) {
    static constexpr const char* digits = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(seed + i);
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0F];
  }
  return hex;
}

// The value that the probe logged under `key` in its `visit`-th record.
std::string logged(const std::string& log, int visit, const std::string& key) {
  std::istringstream lines(log);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == "end") ++seen;
    if (seen == visit - 1 && line.starts_with(key + " ")) return line.substr(key.size() + 1);
  }
  return "(none)";
}

// A sibling hands back both common texts at their longest: the launcher
// still finds room for its picture and its menu, and the next module gets
// both texts whole.
TEST(ZempralOnATerminal, LongestCommonTextsSurviveTheRoundTripWithTheMenuShown) {
  const zempral::ScratchFolder scratch{"zempral_longest_texts"};
  const std::string& dir = scratch.path();
  std::filesystem::copy_file(DEMO_DIR "/ZEMPRAL.LMD", dir + "ZEMPRAL.LMD");
  const std::string pack = std::string(MODULE_TOOL_PATH) + " pack " PROBE_PATH " " + dir + "QX.LMD";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  zempral::testing_support::PtyJob job(
      {ZEMPRAL_PATH,
       dir,
       {{"PROBE_LOG", dir + "log"}, {"PROBE_NEXT", "ZEMPRAL.LMD"}, {"PROBE_FILL", "1"}}});
  ASSERT_TRUE(job.waitFor("\xe2\x95\x9d")) << "the notice's last corner";
  job.type("x");
  ASSERT_TRUE(job.waitFor("Pfeiltasten")) << "no menu";
  // The menu box goes before the hand-over and comes back after it.
  const std::string entry = "Datenverwaltung";
  ASSERT_TRUE(job.waitFor(entry));
  const std::size_t firstMenu = job.output().find(entry) + 1;
  job.type("\r");  // entry 1: the probe, which hands back to the launcher
  ASSERT_TRUE(job.waitFor(entry, firstMenu))
      << "no menu after the hand-back: " << job.output().substr(firstMenu);
  EXPECT_EQ(job.output().find("Error", firstMenu), std::string::npos) << job.output();
  job.type("\r");  // entry 1 again: the probe records and ends
  EXPECT_EQ(job.report(std::chrono::milliseconds(10000)), "exit 0");
  const std::string log = zempral::readFile(dir + "log");
  EXPECT_EQ(logged(log, 2, "introDone"), "1065353216");  // 1.0
  EXPECT_TRUE(logged(log, 2, "text1") == longestTextHex(1)) << "the first text changed";
  EXPECT_TRUE(logged(log, 2, "text2") == longestTextHex(2)) << "the second text changed";
}

}  // namespace

namespace {

struct Answer {
  std::string output;  // standard output
  std::string errors;  // standard error
  int status = -1;
};

std::string readAll(FILE* stream) {
  std::string text;
  char buffer[1024];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    text.append(buffer, n);
  }
  return text;
}

// Runs the program with `arguments` and no terminal at all, in the locale
// C.UTF-8 (LANG) or as the variables `environment` ("NAME=VALUE ...") set it.
Answer runWithoutTerminal(const std::string& arguments, const std::string& environment = "") {
  Answer answer;
  std::string errorFile = testing::TempDir() + "zempral_errors_XXXXXX";
  const int errorFd = ::mkstemp(errorFile.data());
  if (errorFd < 0) return answer;
  const std::string command = "env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LC_CTYPE LANG=C.UTF-8 " +
                              environment + " " + ZEMPRAL_PATH + " " + arguments +
                              " </dev/null 2>" + errorFile;
  if (FILE* pipe = ::popen(command.c_str(), "r"); pipe != nullptr) {
    answer.output = readAll(pipe);
    answer.status = ::pclose(pipe);
  }
  if (FILE* errors = ::fdopen(errorFd, "r"); errors != nullptr) {
    answer.errors = readAll(errors);
    std::fclose(errors);
  }
  ::unlink(errorFile.c_str());
  return answer;
}

// Each answer comes before the terminal is looked at: without one, the
// launcher itself would end with status 1. Answers go to standard output,
// usage errors to standard error, naming the argument and pointing to --help.
TEST(ZempralCommandLine, AnswersOptionsAndRefusesAnythingElseWithoutATerminal) {
  const std::string usage = "Usage: zempral [OPTION]\n";
  const std::string version = "zempral 1.4D (ZEMPRAL " ZEMPRAL_RELEASE ")\n";
  const std::string tryHelp = "Try 'zempral --help' for more information.\n";
  const struct {
    std::string arguments;  // shell words, redirections included
    std::string output;     // the whole output, or its beginning when `begins`
    bool begins;
    std::string errors;
    int exitCode;
  } cases[] = {
      {"--version", version, false, "", 0},
      {"-V", version, false, "", 0},
      {"--vers", version, false, "", 0},
      {"--help", usage + "\n", true, "", 0},
      {"-h", usage + "\n", true, "", 0},
      {"--help --version", usage + "\n", true, "", 0},
      {"other", "", false, "zempral: extra operand 'other'\n" + tryHelp, 2},
      {"''", "", false, "zempral: extra operand ''\n" + tryHelp, 2},
      {"-- --help", "", false, "zempral: extra operand '--help'\n" + tryHelp, 2},
      {"-x", "", false, "zempral: invalid option -- 'x'\n" + tryHelp, 2},
      {"--frob", "", false, "zempral: unrecognized option '--frob'\n" + tryHelp, 2},
      {"--help=all", "", false, "zempral: option '--help' doesn't allow an argument\n" + tryHelp,
       2},
      {"--help >/dev/full", "", false, "zempral: write error: No space left on device\n", 1},
      {"--version >/dev/full", "", false, "zempral: write error: No space left on device\n", 1},
  };
  for (const auto& c : cases) {
    const Answer answer = runWithoutTerminal(c.arguments);
    ASSERT_TRUE(WIFEXITED(answer.status)) << c.arguments;
    EXPECT_EQ(WEXITSTATUS(answer.status), c.exitCode) << c.arguments;
    if (c.begins) {
      EXPECT_TRUE(answer.output.starts_with(c.output)) << c.arguments << ": " << answer.output;
    } else {
      EXPECT_EQ(answer.output, c.output) << c.arguments;
    }
    EXPECT_EQ(answer.errors, c.errors) << c.arguments;
  }
}

// "--" ends the options: with nothing after it the launcher itself runs and,
// without a terminal, ends as it does without arguments.
TEST(ZempralCommandLine, DoubleDashRunsTheLauncher) {
  const Answer plain = runWithoutTerminal("");
  const Answer ended = runWithoutTerminal("--");
  ASSERT_TRUE(WIFEXITED(ended.status));
  EXPECT_EQ(WEXITSTATUS(ended.status), 1);
  EXPECT_EQ(ended.status, plain.status);
  EXPECT_EQ(ended.errors, plain.errors);
  EXPECT_EQ(ended.errors.find("--help"), std::string::npos) << ended.errors;
}

TEST(ZempralCommandLine, HelpNamesTheEnvironmentReadAndTheExitStatuses) {
  const std::string help = runWithoutTerminal("--help").output;
  // Each at the start of its line, so that TERM is not found in COLORTERM.
  for (const char* named :
       {"\n  TERM ", "\n  COLORTERM ", "\n  ESCDELAY ", "\n  LANG, LC_ALL, LC_CTYPE\n",
        "\n  COMSPEC ", "\nExit status:\n", "\n  0  ", "\n  1  ", "\n  2  "}) {
    EXPECT_NE(help.find(named), std::string::npos) << named << " missing from:\n" << help;
  }
}

// Where the locale's messages are German, so are the host's: the help, the
// usage errors and the refusal to run without a terminal, in the locale's
// character set. The C locale, and LC_ALL set to it, keep them English.
TEST(ZempralCommandLine, SpeaksGermanWhereTheLocaleDoes) {
  const std::string& locales = zempral::testing_support::germanLocales();
  ASSERT_FALSE(locales.empty()) << "localedef and the de_DE locale's sources (package locales)";
  const std::string noTerminal =
      "This program needs a terminal: standard input and output must "
      "be a terminal.";
  const struct {
    const char* what;
    std::string environment;
    std::string arguments;
    std::string output;  // its beginning
    std::string errors;
  } cases[] = {
      {"help", "LANG=de_DE.UTF-8", "--help",
       "Aufruf: zempral [OPTION]\n\nDer ZEMPRAL-Starter: ein Men\xc3\xbc", ""},
      {"usage", "LANG=de_DE.UTF-8", "other", "",
       "zempral: \xc3\xbc"
       "berz\xc3\xa4hliger Operand 'other'\n"
       "'zempral --help' gibt weitere Informationen.\n"},
      {"no terminal", "LANG=de_DE.UTF-8", "", "",
       "zempral: Dieses Programm braucht ein Terminal: Standardeingabe und -ausgabe "
       "m\xc3\xbcssen ein Terminal sein.\n"},
      {"Latin-1", "LANG=de_DE.ISO-8859-1", "", "",
       "zempral: Dieses Programm braucht ein Terminal: Standardeingabe und -ausgabe "
       "m\xfcssen ein Terminal sein.\n"},
      {"German messages, ASCII characters", "LANG=C LC_MESSAGES=de_DE.UTF-8", "", "",
       "zempral: Dieses Programm braucht ein Terminal: Standardeingabe und -ausgabe "
       "muessen ein Terminal sein.\n"},
      {"LC_ALL first", "LANG=de_DE.UTF-8 LC_ALL=C", "", "", "zempral: " + noTerminal + "\n"},
      {"LANGUAGE in the C locale", "LANG=C LANGUAGE=de", "", "", "zempral: " + noTerminal + "\n"},
  };
  for (const auto& c : cases) {
    const Answer answer =
        runWithoutTerminal(c.arguments, "LOCPATH=" + locales + " " + c.environment);
    EXPECT_TRUE(answer.output.starts_with(c.output)) << c.what << ": " << answer.output;
    EXPECT_EQ(answer.errors, c.errors) << c.what;
  }
}

// The help in either language fits a terminal of 80 columns.
TEST(ZempralCommandLine, HelpFitsEightyColumnsInEitherLanguage) {
  const std::string& locales = zempral::testing_support::germanLocales();
  ASSERT_FALSE(locales.empty());
  for (const std::string& environment : {std::string(), "LANG=de_DE.UTF-8 LOCPATH=" + locales}) {
    std::istringstream help(runWithoutTerminal("--help", environment).output);
    int lines = 0;
    for (std::string line; std::getline(help, line); ++lines) {
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
      });
      EXPECT_LE(columns, 79) << environment << ": " << line;
    }
    EXPECT_GT(lines, 20) << environment;
  }
}

}  // namespace
