// SPDX-License-Identifier: MIT
// zempral: the launcher's program. Answers -h/--help and -V/--version
// without touching the terminal; "--" ends the options, and any other
// argument is a usage error.
#include <getopt.h>

#include <string>
#include <string_view>

#include "control/run/command_line.hpp"
#include "control/run/program_entry.hpp"
#include "launcher/launcher.hpp"
#include "terminal/host_words.hpp"
#include "zempral/module_main.hpp"

namespace {

using namespace zempral;

// Turns the command line into an exit status or a running launcher. programMain settles the
// message language first, so that help and usage errors are worded after that choice, then asks
// answerCommandLine for a status. Only when that returns -1 does it build a Launcher inside
// runModule and run it. The help text is handed over as a function, while the version is a fixed
// string.
constexpr const char* program = "zempral";

// Adjacent literals are joined at compile time, so both macros must expand to string literals.
constexpr std::string_view version =
    "zempral " ZEMPRAL_PROGRAM_VERSION " (ZEMPRAL " ZEMPRAL_RELEASE ")\n";

// The help names only what this platform reads.
std::string help() {
  // The text grows block by block because the platform conditions fall between the calls; each
  // block ends in a newline, so any of them can be left out without breaking the layout.
  std::string text = hostWords("Usage: zempral [OPTION]\n");
  text += hostWords(
      "\n"
      "The ZEMPRAL launcher: a full-screen menu on an 80 x 25 text screen.\n"
      "Move the highlight with the Up and Down arrows or the space bar and\n"
      "confirm with Enter. Entries 1 and 2 hand over to QX.LMD and KORBU.EXE\n"
      "in the current directory; entry 3 runs VARNOKI.BAT through the command\n"
      "interpreter named by COMSPEC; entry 4 returns to the prompt.\n"
      "\n"
      "Options:\n"
      "  -h, --help     show this help and exit\n"
      "  -V, --version  show the version and exit\n"
      "\n"
      "Environment:\n");
#if !defined(_WIN32)
  text += hostWords(
      "  TERM           the terminal's type; it must be set and not \"dumb\"\n"
      "  COLORTERM      \"truecolor\" or \"24bit\": the PC's exact colours\n");
#endif
  text += hostWords(
      "  NO_COLOR       set and not empty: no colours, only bold, reverse video\n"
      "                 and blinking\n");
#if !defined(_WIN32)
  text += hostWords(
      "  ESCDELAY       milliseconds to wait for the rest of an escape\n"
      "                 sequence (0 to 10000, 200 when unset)\n"
      "  LANG, LC_ALL, LC_CTYPE\n"
      "                 the terminal's character set: UTF-8 shows the PC's\n"
      "                 characters, Latin-1 and Latin-9 those they have, any\n"
      "                 other plain ASCII stand-ins\n"
      "  LC_ALL, LC_MESSAGES, LANG, LANGUAGE\n"
      "                 the language of these messages: German where the\n"
      "                 locale's messages are German, else English\n");
#endif
  text += hostWords("  COMSPEC        the command interpreter for entry 3\n");
#if defined(_WIN32)
  text += hostWords(
      "\n"
      "The messages are German where the display language of Windows is\n"
      "German, else English.\n"
      "\n"
      "Exit status:\n"
      "  0  the program ended, also after an error report\n"
      "  1  no usable console, the console could not be set up, or this\n"
      "     help or the version could not be written\n"
      "  2  a usage error\n");
#else
  text += hostWords(
      "\n"
      "Exit status:\n"
      "  0  the program ended, also after an error report\n"
      "  1  no usable terminal, the terminal could not be set up, or this\n"
      "     help or the version could not be written\n"
      "  2  a usage error\n");
#endif
  return text;
}

// The exit status for the command line, or -1 when the launcher should run.
// The first option answers; operands are refused.
int answerCommandLine(int argc, char** argv) {
  // The list holds one element more than the arguments counted: a list of three gives a count of
  // 2.
  auto arguments = command_line::argumentsNamed(program, argc, argv);
  const int count = static_cast<int>(arguments.size()) - 1;
  // A filled result is already the exit status, so nothing after the answering option is looked
  // at; an empty one lets the operand check run.
  if (const auto answered = command_line::answerHelpOrVersion(program, count, arguments.data(),
                                                              "hV", help, version)) {
    return *answered;
  }
  // optind is getopt's index of the first operand. For "zempral -- x" the count is 3 and optind 2,
  // so "x" is refused; for "zempral --" both are 2 and the launcher runs.
  if (optind < count) {
    return command_line::usageError(program,
                                    filledIn(hostWords("extra operand '%s'"),
                                             {arguments.at(static_cast<std::size_t>(optind))}));
  }
  // Negative, so that it can't be mistaken for an exit status; the caller takes 0 and above as
  // answered.
  return -1;
}

}  // namespace

int zempral::programMain(int argc, char** argv) {
  useUsersLanguage();
  // The test is >= 0 and not > 0 because status 0 also means the command line was answered and no
  // menu may start.
  if (const int status = answerCommandLine(argc, argv); status >= 0) return status;
  return runModule("zempral", [](ModuleContext& context) {
    // The launcher lives inside the callback, so it is destroyed before control returns to
    // runModule and never outlasts its use of the context.
    Launcher launcher{context};
    launcher.run();
  });
}
