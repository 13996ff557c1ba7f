// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/host/fake_process_host.hpp"
#include "control/host/shell_command.hpp"
#include "control/run/error_report.hpp"
#include "control/run/hosted_module_context.hpp"
#include "tests/support/headless.hpp"

namespace zempral {
namespace {

// Screen rows are compared at full width, so the expected text is filled with blanks up to
// TextScreen::columns. The text must not be longer than a row, as the unsigned subtraction would
// wrap.
std::string padded(const std::string& text) {
  return text + std::string(TextScreen::columns - text.size(), ' ');
}

// The members are built in the order they are declared: the console takes the display, keyboard
// and clock, and the context takes the console and host, so those must stay above it.
class ModuleContextTest : public ::testing::Test {
 protected:
  // Runs `entry` as a module until it ends; the exit code.
  int runModule(const ModuleContext::Handler& entry) {
    // The module's end arrives as a ProcessExit exception, so a test goes on afterwards and can
    // check the display and the host.
    try {
      context.run(entry);
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
  }

  HeadlessDisplay display;
  ScriptedKeyboard keyboard;
  FakeClock clock;
  Console console{display, keyboard, clock};
  FakeProcessHost host;
  HostedModuleContext context{console, host, std::nullopt};
};

TEST_F(ModuleContextTest, FirstErrorContinuesAtTheHandlerAtTopLevel) {
  std::vector<std::string> trace;
  // Leaves a mark when the entry's frame is unwound, which shows whether that happens before or
  // after the handler runs.
  struct Unwound {
    std::vector<std::string>& trace;
    ~Unwound() { trace.push_back("unwound"); }
  };
  const int code = runModule([&] {
    context.startProgram();
    // The handler runs once the entry's frame is gone, so it may refer only to what outlives that
    // frame, here the trace and the fixture.
    context.setErrorHandler([&] {
      trace.push_back("handler " + std::to_string(context.errorNumber()) + " at " +
                      std::to_string(context.errorLocation()) +
                      (context.inHandler() ? " in handler" : ""));
      context.endProgram();
    });
    const Unwound guard{trace};
    raiseError(errors::fileNotFound, 512);
    trace.push_back("resumed");
  });
  EXPECT_EQ(code, 0);
  // No "resumed" in the trace: control does not come back to the statement after the raise.
  EXPECT_EQ(trace, (std::vector<std::string>{"unwound", "handler 53 at 512 in handler"}));
  EXPECT_TRUE(host.consoleText().empty());
  EXPECT_TRUE(display.restored());
}

TEST_F(ModuleContextTest, ErrorsTheTrapDoesNotTakeEndInTheReport) {
  const struct {
    const char* name;
    std::function<void(ModuleContext&, int& handlerRuns)> body;
    const char* report;
  } cases[] = {
      {"second error, the same one",
       [](ModuleContext& c, int& runs) {
         // The handler keeps a reference to the counter, which therefore lives outside the
         // module's run.
         c.setErrorHandler([&runs] {
           ++runs;
           raiseError(errors::fileNotFound, 77);
         });
         raiseError(errors::fileNotFound, 77);
       },
       "Error 53  at pgm-ctr: 77 "},
      {"second error, a different one",
       [](ModuleContext& c, int& runs) {
         // Number and location both differ from the first error, so the report shows that the
         // second error is the one named: 5 at 9, not 53 at 77.
         c.setErrorHandler([&runs] {
           ++runs;
           raiseError(errors::illegalCall, 9);
         });
         raiseError(errors::fileNotFound, 77);
       },
       "Error 5  at pgm-ctr: 9 "},
      {"no handler", [](ModuleContext&, int&) { raiseError(errors::pathNotFound, 1234); },
       "Error 76  at pgm-ctr: 1234 "},
      {"256 and more while armed",
       [](ModuleContext& c, int& runs) {
         c.setErrorHandler([&runs] { ++runs; });
         // Ends in the report although a handler is set, and the location 40 is left out of the
         // text.
         raiseError(errors::moduleTooBig, 40);
       },
       "Error 258 "},
      {"handler removed while handling",
       [](ModuleContext& c, int& runs) {
         c.setErrorHandler([&c, &runs] {
           ++runs;
           // Removing the handler from inside itself leaves the error being handled without one,
           // so that first error, 75 at 300, is reported.
           c.setErrorHandler(nullptr);
         });
         raiseError(errors::accessDenied, 300);
       },
       "Error 75  at pgm-ctr: 300 "},
      {"handler removed before any error",
       [](ModuleContext& c, int&) {
         c.setErrorHandler([] {});
         c.setErrorHandler(nullptr);
         raiseError(errors::outOfMemory, 8);
       },
       "Error 7  at pgm-ctr: 8 "},
  };
  for (const auto& c : cases) {
    // Each case has its own display, console, host and context, so no text or handler carries
    // over; only the keyboard and clock are shared.
    HeadlessDisplay caseDisplay;
    Console caseConsole{caseDisplay, keyboard, clock};
    FakeProcessHost caseHost;
    HostedModuleContext module{caseConsole, caseHost, std::nullopt};
    int handlerRuns = 0;
    // Stays -1 if the run ends without a ProcessExit, which then fails the check for 0.
    int code = -1;
    try {
      module.run([&] {
        module.startProgram();
        c.body(module, handlerRuns);
      });
    } catch (const ProcessExit& exit) {
      code = exit.code;
    }
    EXPECT_EQ(code, 0) << c.name;
    // The host's text has a line end after the report; the screen row holds the report alone.
    EXPECT_EQ(caseHost.consoleText(), std::string(c.report) + "\n") << c.name;
    EXPECT_EQ(rowText(caseConsole.screen(), 2), padded(c.report)) << c.name;
    // An error raised inside the handler must not call the handler again.
    EXPECT_LE(handlerRuns, 1) << c.name;
    EXPECT_FALSE(module.inHandler()) << c.name;
  }
}

TEST_F(ModuleContextTest, FatalReportStartsOnANewLineInGreyAndEndsWithoutLineEnd) {
  // Position and colour differ from what the report should use, so a report that kept either one
  // would be noticed.
  console.moveCursor(10, 20);
  console.setColour(26, 1);
  console.printText(textOf("abc"));
  const int code = runModule([&] { context.fatalError(errors::fileNotFound, 512); });
  const TextScreen& screen = console.screen();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rowText(screen, 11), padded("Error 53  at pgm-ctr: 512 "));
  // The report is 26 characters long with its trailing blank, so these columns cover it exactly.
  // The cursor then rests in column 27 of the same row; a line end would have moved it off row 11.
  for (int column = 1; column <= 26; ++column) {
    EXPECT_EQ(screen.cell(11, column).attribute, 7) << column;
  }
  EXPECT_EQ(screen.cursorRow(), 11);
  EXPECT_EQ(screen.cursorColumn(), 27);
  EXPECT_TRUE(display.restored());
}

TEST_F(ModuleContextTest, ReportBlankedByTheModeSwitchIsWrittenAgainAfterRestore) {
  console.setTextMode();
  const int code = runModule([&] { context.fatalError(errors::fileNotFound, 512); });
  EXPECT_EQ(code, 0);
  // Looks at what the display shows, not at the console's own screen as the tests above do. The
  // row is blank there, so the report has to be in the host's text.
  EXPECT_EQ(rowText(display.shown().value(), 2), padded(""));
  EXPECT_EQ(host.consoleText(), "Error 53  at pgm-ctr: 512 \n");
}

TEST(ErrorReport, NumbersHaveASignPositionAndATrailingBlank) {
  // A number is written with a sign position before it and a blank after it: "Error", " 53 ", " at
  // pgm-ctr:" and " 512 " join to the first report, hence its two blanks before "at". The location
  // is given up to 255 and dropped from 256 on.
  const struct {
    std::uint16_t number;
    std::uint32_t location;
    const char* report;
  } cases[] = {
      {53, 512, "Error 53  at pgm-ctr: 512 "},
      {5, 0, "Error 5  at pgm-ctr: 0 "},
      {255, 4294967295U, "Error 255  at pgm-ctr: 4294967295 "},
      {256, 12, "Error 256 "},
      {258, 0, "Error 258 "},
      {65535, 1, "Error 65535 "},
  };
  for (const auto& c : cases) EXPECT_EQ(errorReport(c.number, c.location), c.report);
  // The minus sign takes the place that is a blank for zero and above.
  EXPECT_EQ(reportNumber(-5), "-5 ");
  EXPECT_EQ(reportNumber(0), " 0 ");
}

TEST(ErrorReport, NamesAreShownWithoutControlCharacters) {
  // A control byte becomes a backslash, an x and two lower-case hex digits. Some literals are
  // split because a hex escape would otherwise take the digits "31" into itself, and the name with
  // a zero byte needs its length given, or it would end at that byte.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"QX.LMD", "QX.LMD"},
      {"dir/KORBU.EXE", "dir/KORBU.EXE"},
      {"\x1b]2;title\x07", "\\x1b]2;title\\x07"},
      {"A\nB\rC\tD\x7f", "A\\x0aB\\x0dC\\x09D\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b"
       "31m"},  // a C1 control in UTF-8
      {std::string("N\0L", 3), "N\\x00L"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.name), c.shown) << c.shown;
}

// Letters of the messages' character set show as they are; its controls,
// the C1 controls of UTF-8 and Latin-1 among them, and broken UTF-8 do not.
TEST(ErrorReport, NamesKeepTheLettersOfTheCharsetTheyAreShownIn) {
  // The same byte can differ by character set: 0xdc is a letter in Latin-1 but broken UTF-8 when
  // an L follows, and 0x9b is a control in Latin-1 while its neighbour 0x9a is a letter in pcOem.
  const struct {
    MessageCharset charset;
    std::string name;
    std::string shown;
  } cases[] = {
      {MessageCharset::utf8, "M\xc3\x9cLL.LMD", "M\xc3\x9cLL.LMD"},
      {MessageCharset::utf8,
       "\xc2\x9b"
       "31m",
       "\\xc2\\x9b"
       "31m"},
      {MessageCharset::utf8, "M\xdcLL", "M\\xdcLL"},  // Latin-1, no UTF-8
      {MessageCharset::latin1, "M\xdcLL", "M\xdcLL"},
      {MessageCharset::latin1,
       "\x9b"
       "31m",
       "\\x9b"
       "31m"},
      {MessageCharset::pcOem, "M\x9aLL\x1b", "M\x9aLL\\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable(c.name, c.charset), c.shown) << c.shown;
}

TEST(ModuleStart, FreshStartZeroesTheCommonBlockAndAChainedStartKeepsIt) {
  HeadlessConsole rig;
  Console& console = rig.console;
  FakeProcessHost host;
  CommonBlock handed{1.0F, {1, 2, 3, 4}, Text("alpha"), Text("beta")};

  HostedModuleContext fresh{console, host, std::nullopt};
  // Filled before the start, so that the zeroing has something to clear.
  fresh.common() = handed;
  fresh.startProgram();
  EXPECT_EQ(fresh.common(), CommonBlock{});

  // An engaged optional is what makes this a chained start; the block is copied in here, so it can
  // still be compared below.
  HostedModuleContext chained{console, host, handed};
  chained.startProgram();
  EXPECT_EQ(chained.common(), handed);
  EXPECT_FALSE(chained.inHandler());
  EXPECT_EQ(chained.errorNumber(), 0);
  EXPECT_EQ(chained.errorLocation(), 0U);
}

// The common block handed over is taken, not copied: its texts take their
// room in the text space once.
TEST(ModuleStart, AChainedStartHoldsTheCommonTextsOnce) {
  HeadlessConsole rig;
  FakeProcessHost host;
  // The text space is shared by the whole process, so the test measures growth from this point and
  // not an absolute amount.
  const std::size_t before = TextSpace::process().used();
  std::optional<CommonBlock> handed = CommonBlock{
      1.0F, {}, Text(std::string(Text::maxLength, 'a')), Text(std::string(Text::maxLength, 'b'))};
  HostedModuleContext chained{rig.console, host, std::move(handed)};
  // The moved-from block is still in scope here, so a copy would have shown up as four times
  // maxLength.
  EXPECT_EQ(TextSpace::process().used(), before + 2 * Text::maxLength);
  EXPECT_EQ(chained.common().commonText2.bytes(), std::string(Text::maxLength, 'b'));
}

TEST(ShellCommand, ComspecIsTheEntryNamedExactly) {
  using Env = std::vector<std::string>;
  // One character after the name is dropped, whatever it is, then leading blanks: "COMSPEC==x"
  // keeps its second equals sign. An entry with nothing after the name gives an empty text, while
  // no entry at all gives nullopt.
  const struct {
    Env environment;
    std::optional<std::string> interpreter;
  } cases[] = {
      {{"PATH=/bin", "COMSPEC=/bin/command.sh"}, "/bin/command.sh"},
      {{"COMSPEC=   /bin/command.sh"}, "/bin/command.sh"},
      {{"COMSPEC /bin/command.sh"}, "/bin/command.sh"},
      {{"COMSPEC"}, ""},
      {{"COMSPEC==x"}, "=x"},
      {{"COMSPECX=/a", "COMSPEC=/b"}, "/b"},
      {{"COMSPECX=/a"}, std::nullopt},
      {{"comspec=/a", "XCOMSPEC=/a", "COMSPE=/a"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comspecOf(c.environment), c.interpreter)
        << (c.environment.empty() ? "" : c.environment.front());
  }
}

TEST(ShellCommand, TailAndArgumentsForACommand) {
  // The tail is a count byte, "/C " with the command, and a carriage return. "VARNOKI.BAT" has 11
  // characters, and 3 more make 14, or 0x0e. With 255 the sum is 258, which leaves 0x02 in the
  // byte, yet the arguments must still hold the whole command. An empty command has count 0 and no
  // arguments.
  const std::string longCommand(255, 'x');
  const struct {
    std::string command;
    std::string tail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"VARNOKI.BAT", "\x0e/C VARNOKI.BAT\r", {"/C", "VARNOKI.BAT"}},
      {"", std::string("\0\r", 2), {}},
      {"A B", "\x06/C A B\r", {"/C", "A B"}},
      {longCommand, "\x02/C " + longCommand + "\r", {"/C", longCommand}},
  };
  for (const auto& c : cases) {
    const std::string tail = commandTail(Text(c.command));
    EXPECT_EQ(tail, c.tail) << c.command;
    EXPECT_EQ(shellArguments(tail), c.arguments) << c.command;
  }
}

TEST_F(ModuleContextTest, RunShellStartsTheInterpreterBetweenReleaseAndReclaim) {
  host.setEnvironment({"COMSPEC=  /opt/command.sh"});
  console.moveCursor(7, 1);
  console.setColour(7, 0);
  const TextScreen before = console.screen();
  // Both counts start at -1, a value that remains if the child's callback does not run.
  int releasesDuringChild = -1;
  int reclaimsDuringChild = -1;
  // Runs while the child does, the one moment when the display should be released and not yet
  // reclaimed.
  host.whileChildRuns([&] {
    releasesDuringChild = display.releases();
    reclaimsDuringChild = display.reclaims();
  });
  context.runShell(Text("VARNOKI.BAT"));
  ASSERT_EQ(host.childStarts().size(), 1U);
  EXPECT_EQ(host.childStarts()[0].program, "/opt/command.sh");
  EXPECT_EQ(host.childStarts()[0].arguments, (std::vector<std::string>{"/C", "VARNOKI.BAT"}));
  EXPECT_EQ(releasesDuringChild, 1);
  EXPECT_EQ(reclaimsDuringChild, 0);
  EXPECT_EQ(display.reclaims(), 1);
  // The copy taken before the call must match, so running a child leaves the console's screen as
  // it was.
  EXPECT_EQ(console.screen(), before);
}

TEST_F(ModuleContextTest, RunShellCutsTheCommandTo255) {
  host.setEnvironment({"COMSPEC=/bin/sh"});
  context.runShell(Text(std::string(300, 'c')));
  ASSERT_EQ(host.childStarts().size(), 1U);
  // Argument 0 is "/C"; the command follows it.
  EXPECT_EQ(host.childStarts()[0].arguments.at(1), std::string(255, 'c'));
}

TEST_F(ModuleContextTest, RunShellFailuresRaiseTheirErrorWithTheConsoleReclaimed) {
  // Without a COMSPEC entry the call fails before a child is tried, so err plays no part there.
  // ENOENT has two outcomes: pathNotFound for a path in a missing directory, fileNotFound for a
  // bare name.
  const struct {
    std::string comspec;
    int err;
    std::uint16_t number;
  } cases[] = {
      {"", 0, errors::illegalCall},
      {"COMSPEC=/nonexistent-dir/command.sh", ENOENT, errors::pathNotFound},
      {"COMSPEC=command.sh", ENOENT, errors::fileNotFound},
      {"COMSPEC=/bin/sh", EACCES, errors::accessDenied},
      {"COMSPEC=/bin/sh", ENOMEM, errors::outOfMemory},
      {"COMSPEC=/bin/sh", EIO, errors::deviceIoError},
      {"COMSPEC=/bin/sh", ENOEXEC, errors::systemFailure},
  };
  for (const auto& c : cases) {
    HeadlessDisplay caseDisplay;
    Console caseConsole{caseDisplay, keyboard, clock};
    FakeProcessHost caseHost;
    HostedModuleContext module{caseConsole, caseHost, std::nullopt};
    caseHost.setEnvironment(c.comspec.empty() ? std::vector<std::string>{"PATH=/bin"}
                                              : std::vector<std::string>{c.comspec});
    caseHost.failChildStartsWith(c.err);
    try {
      module.runShell(Text("VARNOKI.BAT"));
      ADD_FAILURE() << c.comspec << " did not fail";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), c.number) << c.comspec;
    }
    // Holds on both paths: every release made before a failure is matched by a reclaim.
    EXPECT_EQ(caseDisplay.releases(), caseDisplay.reclaims()) << c.comspec;
    // The host records a start that fails too, so only the case without an interpreter has none.
    EXPECT_EQ(caseHost.childStarts().size(), c.comspec.empty() ? 0U : 1U) << c.comspec;
  }
}

}  // namespace
}  // namespace zempral
