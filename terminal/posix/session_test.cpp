// SPDX-License-Identifier: MIT
// Runs the probe program on a pseudo-terminal as the foreground job of its
// own session (a keeper process is the session leader, as a shell would be)
// and checks the terminal after signals, keys, a child and a hand-over.
#include "terminal/posix/session.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "terminal/posix/raw_mode.hpp"
#include "terminal/posix/terminfo.hpp"
#include "tests/support/pty_job.hpp"

namespace zempral {
namespace {

using namespace std::chrono_literals;

// The profile the probe runs with, from the terminal database.
TerminalProfile profileFor(const std::string& term) {
  const auto entry = terminfoEntry(term);
  return *profileOf(term, "", entry ? &*entry : nullptr);
}

// A normal end; an end by a signal (or a stop) first puts the cursor where
// the shell's prompt goes, should the alternate screen not hide the picture.
const std::string leaveSequence = profileFor("xterm").endBytes();
const std::string promptBelow = "\x1b[999H\r\n";
const std::string signalLeaveSequence =
    profileFor("xterm").releaseBytes() + promptBelow + profileFor("xterm").leaveAlternate;

// The probe as the foreground job of a pseudo-terminal, with `term` as TERM.
class ProbeOnPty : public testing_support::PtyJob {
 public:
  explicit ProbeOnPty(const char* term = "xterm", winsize size = {25, 80, 0, 0})
      : PtyJob({PROBE_PATH, ".", {{"TERM", term}}, size}) {}
  // The next report; the terminal's output stays unread meanwhile.
  std::string report() { return PtyJob::report(5s, Output::unread); }
};

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

TEST(TerminalSession, EndingSignalsRestoreTheTerminal) {
  const struct {
    int number;
    const char* how;
  } cases[] = {{SIGTERM, "kill"}, {SIGINT, "kill"}, {SIGHUP, "kill"},
               {SIGQUIT, "kill"}, {SIGINT, "\x03"}, {SIGQUIT, "\x1c"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.number)) + " by " + (c.how[0] == 'k' ? "kill" : "key"));
    ProbeOnPty probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    ASSERT_TRUE(probe.raw());
    EXPECT_FALSE(probe.restored());
    if (std::string_view(c.how) == "kill") {
      probe.signal(c.number);
    } else {
      probe.type(c.how);
    }
    EXPECT_EQ(probe.report(), "signal " + std::to_string(c.number)) << "ended by the same signal";
    probe.drain(100);
    EXPECT_TRUE(probe.restored());
    EXPECT_TRUE(endsWith(probe.output(), signalLeaveSequence))
        << testing::PrintToString(probe.output().substr(probe.output().size() - 40));
  }
}

TEST(TerminalSession, EscapingExceptionRestoresTheTerminal) {
  ProbeOnPty probe;
  ASSERT_TRUE(probe.waitFor("PROBE READY"));
  probe.type("x");
  EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGABRT));
  probe.drain(100);
  EXPECT_TRUE(probe.restored());
  EXPECT_NE(probe.output().rfind(signalLeaveSequence), std::string::npos);
}

TEST(TerminalSession, StopGivesTheTerminalBackAndContinueRepaints) {
  ProbeOnPty probe;
  ASSERT_TRUE(probe.waitFor("PROBE READY"));
  probe.signal(SIGTSTP);
  ASSERT_EQ(probe.report(), "stopped");
  probe.drain(100);
  EXPECT_TRUE(probe.restored());
  EXPECT_TRUE(endsWith(probe.output(), signalLeaveSequence)) << "left the alternate screen";
  const std::size_t stoppedAt = probe.output().size();
  probe.signal(SIGCONT);
  EXPECT_EQ(probe.report(), "continued");
  EXPECT_TRUE(probe.waitFor("\x1b[?1049h", stoppedAt)) << "back on the alternate screen";
  EXPECT_TRUE(probe.waitFor("PROBE READY", stoppedAt)) << "repainted";
  EXPECT_TRUE(probe.waitForRaw());
  probe.type("\r");
  EXPECT_TRUE(probe.waitFor("KEY 13 0", stoppedAt)) << "keys still work";
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGTERM));
  EXPECT_TRUE(probe.restored());
}

TEST(TerminalSession, KeysArriveDecodedAndANormalEndRestores) {
  ProbeOnPty probe;
  ASSERT_TRUE(probe.waitFor("PROBE READY"));
  const struct {
    const char* bytes;
    const char* shown;
  } keys[] = {{"\r", "KEY 13 0"},
              {"\n", "KEY 10 0"},
              {"\x1b[A", "KEY 0 72"},
              {"\x1bOB", "KEY 0 80"},
              {" ", "KEY 32 0"},
              {"\x7f", "KEY 8 0"},
              {"ä", "KEY 132 0"},
              {"\x1b[M !!\x1b[<0;5;5M\x1b[200~\r", "KEY 13 0"}};  // reports: no keys
  for (const auto& key : keys) {
    const std::size_t from = probe.output().size();
    probe.type(key.bytes);
    EXPECT_TRUE(probe.waitFor(key.shown, from)) << key.shown;
    EXPECT_EQ(probe.output().find("KEY", from), probe.output().find(key.shown, from))
        << "no other key before " << key.shown;
  }
  probe.type("q");
  EXPECT_EQ(probe.report(), "exit 0");
  probe.drain(100);
  EXPECT_TRUE(probe.restored());
  EXPECT_TRUE(endsWith(probe.output(), leaveSequence));
}

// Output held (Ctrl+S, or a program's tcflow) when the program ends: the end
// resumes it, so that its bytes arrive and the shell gets its screen back,
// on a terminal with an alternate screen and on one without.
TEST(TerminalSession, ANormalEndResumesHeldOutput) {
  for (const char* term : {"xterm", "vt100"}) {
    SCOPED_TRACE(term);
    ProbeOnPty probe(term);
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    probe.takeOutput(false);
    probe.type(std::string_view(term) == "xterm" ? "q" : "c");
    EXPECT_EQ(probe.report(), "exit 0");
    probe.drain(100);
    EXPECT_TRUE(probe.restored());
    EXPECT_TRUE(endsWith(probe.output(), profileFor(term).endBytes()))
        << testing::PrintToString(probe.output().substr(probe.output().size() - 40));
  }
}

// Without an alternate screen the shell's prompt follows what the program
// left: a blanked screen cleared in the terminal's own colours; after a
// signal, a fresh line below the picture.
TEST(TerminalSession, AnEndWithoutAlternateScreenLeavesRoomForThePrompt) {
  const std::string cleared = "\x1b[0m\x1b[2J\x1b[H";  // SGR reset, erase, cursor home
  struct Case {
    const char* term;
    const char* key;  // nullptr: ended by SIGTERM
    std::string ending;
    const char* report;
  };
  const Case cases[] = {
      {"vt100", "c", cleared + profileFor("vt100").endBytes(), "exit 0"},
      {"vt100", "q", cleared + profileFor("vt100").endBytes(), "exit 0"},  // mode switched back
      {"linux", "c", cleared + profileFor("linux").endBytes(), "exit 0"},
      {"linux", nullptr, profileFor("linux").releaseBytes() + promptBelow, "signal 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + (c.key != nullptr ? c.key : "SIGTERM"));
    ProbeOnPty probe(c.term);
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    if (c.key != nullptr) {
      probe.type(c.key);
    } else {
      probe.signal(SIGTERM);
    }
    EXPECT_EQ(probe.report(), c.report);
    probe.drain(100);
    EXPECT_TRUE(probe.restored());
    EXPECT_TRUE(endsWith(probe.output(), c.ending))
        << testing::PrintToString(probe.output().substr(probe.output().size() - 40));
    EXPECT_EQ(probe.output().find("\x1b[?1049"), std::string::npos);
  }
}

// A terminfo database of its own holding the entry `source`; false when tic
// cannot compile it.
bool compileTerminfo(const std::string& database, const std::string& source) {
  const std::string sourceFile = database + ".src";
  std::ofstream(sourceFile) << source;
  const std::string compile = "tic -o '" + database + "' '" + sourceFile + "' 2>/dev/null";
  return std::system(compile.c_str()) == 0;
}

// A terminal whose entry cannot place the cursor is refused before anything
// is sent to it, with the clear message and exit status 1.
TEST(TerminalSession, ATerminalThatCannotPlaceTheCursorIsRefused) {
  const std::string database = testing::TempDir() + "zempral-terminfo";
  if (!compileTerminfo(database,
                       "glass|a terminal without cursor addressing,\n\tam, cols#80, lines#25, "
                       "bel=^G,\n")) {
    GTEST_SKIP() << "tic is missing";
  }
  ::setenv("TERMINFO", database.c_str(), 1);  // the probe inherits it
  ProbeOnPty probe("glass");
  ::unsetenv("TERMINFO");
  EXPECT_EQ(probe.report(), "exit 1");
  probe.drain(100);
  EXPECT_NE(probe.output().find("TERM \"glass\" cannot position the cursor."), std::string::npos)
      << probe.output();
  EXPECT_EQ(probe.output().find('\x1b'), std::string::npos) << "nothing sent to the terminal";
}

// The end switches the keypad back with the terminal's own sequence where
// its entry has one.
TEST(TerminalSession, TheEndSendsTheEntrysOwnKeypadEnd) {
  const std::string database = testing::TempDir() + "zempral-terminfo-keypad";
  if (!compileTerminfo(database,
                       "oddkeys|xterm with a keypad end of its own,\n"
                       "\trmkx=\\E[?1l\\E>\\E[0z,\n\tuse=xterm,\n")) {
    GTEST_SKIP() << "tic is missing";
  }
  ::setenv("TERMINFO", database.c_str(), 1);
  ProbeOnPty probe("oddkeys");
  ::unsetenv("TERMINFO");
  ASSERT_TRUE(probe.waitFor("PROBE READY"));
  probe.type("q");
  EXPECT_EQ(probe.report(), "exit 0");
  probe.drain(100);
  EXPECT_NE(probe.output().find("\x1b[?1l\x1b>\x1b[0z"), std::string::npos)
      << testing::PrintToString(probe.output());
}

TEST(TerminalSession, KeysTheProgramDidNotAskForStayForTheNextReader) {
  struct Case {
    const char* name;
    const char* first;   // typed first: the key that ends the probe
    const char* ahead;   // typed right after it
    const char* queued;  // as the terminal's own settings queue them: Enter ends a line
  };
  const Case cases[] = {
      {"typed with the last key", "q", "ls\x1b[A\r", "ls\x1b[A\n"},
      {"typed during the closing delay", "d", "echo\r", "echo\n"},
  };
  for (const Case& c : cases) {
    ProbeOnPty probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    probe.type(std::string(c.first) + c.ahead);
    EXPECT_EQ(probe.report(), "exit 0") << c.name;
    EXPECT_TRUE(probe.restored()) << c.name;
    EXPECT_EQ(probe.queuedInput(), c.queued) << c.name;
  }
}

TEST(TerminalSession, ReclaimKeepsWhatTheChildLeft) {
  ProbeOnPty probe;
  ASSERT_TRUE(probe.waitFor("PROBE READY"));
  const std::size_t from = probe.output().size();
  probe.type("r");
  ASSERT_TRUE(probe.waitFor("KEY 114 0", from));
  const std::string after = probe.output().substr(from);
  const std::size_t child = after.find("CHILD");
  ASSERT_NE(child, std::string::npos);
  EXPECT_NE(after.rfind("\x1b[?25h", child), std::string::npos) << "cursor shown for the child";
  EXPECT_NE(after.rfind("\x1b[37;40m", child), std::string::npos)
      << "the child writes light grey on black, not in the terminal's own colours";
  EXPECT_NE(after.find("\x1b[?25l", child), std::string::npos) << "hidden again";
  EXPECT_NE(after.find("AFTER", child), std::string::npos);
  EXPECT_EQ(after.find("\x1b[2J", child), std::string::npos) << "no repaint over the child";
  EXPECT_EQ(after.find("PROBE", child), std::string::npos) << "unchanged cells not sent";
  EXPECT_TRUE(probe.raw());
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGTERM));
}

TEST(TerminalSession, HandOverToTheNextModuleRedrawsNothingAndKeepsKeys) {
  for (const int rows : {25, 24}) {  // the whole screen, and 24 rows of it
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ProbeOnPty probe("xterm", {static_cast<unsigned short>(rows), 80, 0, 0});
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    const std::size_t from = probe.output().size();
    probe.type("h\r");  // the Enter may already be read when the hand-over starts
    ASSERT_TRUE(probe.waitFor("KEY 13 0", from));
    const std::string after = probe.output().substr(from);
    EXPECT_EQ(after.find("\x1b[2J"), std::string::npos) << "nothing repainted";
    EXPECT_EQ(after.find("PROBE"), std::string::npos);
    EXPECT_EQ(after.find("\x1b[?1049"), std::string::npos) << "the screen not switched";
    EXPECT_TRUE(probe.raw());
    probe.signal(SIGTERM);
    EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGTERM));
    EXPECT_TRUE(probe.restored()) << "the settings first found came along";
  }
}

// A key whose first bytes the session has read when the module hands over
// arrives whole in the next module: its bytes travel with the hand-over.
TEST(TerminalSession, AKeyCutShortAtTheHandOverArrivesWholeInTheNextModule) {
  testing_support::PtyJob probe({PROBE_PATH, ".", {{"TERM", "xterm"}, {"ESCDELAY", "10000"}}});
  ASSERT_TRUE(probe.waitFor("PROBE READY"));
  probe.type("p\x1b[");  // Up without its last byte
  ASSERT_TRUE(probe.waitFor("HANDING"));
  const std::size_t from = probe.output().size();
  probe.type("A");
  ASSERT_TRUE(probe.waitFor("KEY 0 72", from)) << "Up, not an Escape and an A";
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGTERM));
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(TerminalSession, TwentyFourRowsShowTheScreenWithoutRow25WhileItIsBlank) {
  ProbeOnPty probe("xterm", {24, 80, 0, 0});
  ASSERT_TRUE(probe.waitFor("PROBE READY")) << "drawn at once";
  EXPECT_EQ(probe.output().find("\x1b[8;"), std::string::npos) << "no request to grow";
  std::size_t from = probe.output().size();
  probe.type("b");  // row 25 written: rows 2 to 25 in view
  ASSERT_TRUE(probe.waitFor("KEY 98 0", from));
  std::string after = probe.output().substr(from);
  EXPECT_EQ(count(after, "\x1b[2J"), 1u) << "repainted once";
  EXPECT_NE(after.find("BOTTOM"), std::string::npos);
  EXPECT_EQ(after.find("PROBE"), std::string::npos) << "row 1 out of view";
  from = probe.output().size();
  probe.resize(25, 80);
  ASSERT_TRUE(probe.waitFor("BOTTOM", from));
  after = probe.output().substr(from);
  EXPECT_NE(after.find("PROBE READY"), std::string::npos) << "every row once there is room";
  probe.signal(SIGTERM);
  EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGTERM));
}

TEST(TerminalSession, TooSmallTerminalDropsKeysUntilTheScreenCanBeShown) {
  ProbeOnPty probe("xterm", {20, 60, 0, 0});
  ASSERT_TRUE(probe.waitFor("This window is 60 x 20."));
  EXPECT_EQ(probe.output().find("PROBE"), std::string::npos);
  probe.type("x\r\x1b");  // 'x' would end the probe with an exception
  ASSERT_TRUE(probe.waitForInputTaken());
  probe.drain(300);  // longer than the escape delay: the lone Escape is settled too
  const std::size_t small = probe.output().size();
  probe.resize(24, 80);
  EXPECT_TRUE(probe.waitFor("PROBE READY", small)) << "drawn once it is large enough";
  probe.type("\r");
  EXPECT_TRUE(probe.waitFor("KEY 13 0", small));
  EXPECT_EQ(probe.output().find("KEY", small), probe.output().find("KEY 13 0", small))
      << "no key typed while too small was acted on";
  probe.type("q");
  EXPECT_EQ(probe.report(), "exit 0");
}

TEST(TerminalSession, SizeIsGivenBackOnlyWhenTheRequestChangedItAndTheUserDidNot) {
  const std::string giveBack = "\x1b[8;20;60t";
  const struct {
    const char* name;
    std::vector<winsize> resizes;  // each one seen before the next
    std::string_view end;          // "q" typed, SIGTERM sent or Ctrl+C typed
    bool givesBack;
  } cases[] = {
      {"the request grew it", {{25, 80, 0, 0}}, "q", true},
      {"the request grew it, SIGTERM", {{25, 80, 0, 0}}, "SIGTERM", true},
      {"the user resized after", {{25, 80, 0, 0}, {30, 90, 0, 0}}, "q", false},
      {"the user resized after, SIGTERM", {{25, 80, 0, 0}, {30, 90, 0, 0}}, "SIGTERM", false},
      {"the user resized to another size", {{30, 90, 0, 0}}, "q", false},
      {"the user made it small again, Ctrl+C", {{25, 80, 0, 0}, {20, 60, 0, 0}}, "Ctrl+C", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeOnPty probe("xterm", {20, 60, 0, 0});
    ASSERT_TRUE(probe.waitFor("This window is 60 x 20."));
    for (const winsize& size : c.resizes) {
      const std::size_t from = probe.output().size();
      probe.resize(size.ws_row, size.ws_col);
      ASSERT_TRUE(probe.waitFor(size.ws_col >= 80 ? "PROBE READY" : "This window", from));
    }
    if (c.end == "q") {
      probe.type("q");
      EXPECT_EQ(probe.report(), "exit 0");
    } else if (c.end == "SIGTERM") {
      probe.signal(SIGTERM);
      EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGTERM));
    } else {
      probe.type("\x03");  // a signal still, while keys are dropped
      EXPECT_EQ(probe.report(), "signal " + std::to_string(SIGINT));
    }
    probe.drain(100);
    EXPECT_TRUE(probe.restored());
    EXPECT_EQ(count(probe.output(), "\x1b[8;25;80t"), 1u) << "asked to grow once";
    const std::string last =
        (c.end == "q" ? leaveSequence : signalLeaveSequence) + (c.givesBack ? giveBack : "");
    EXPECT_TRUE(endsWith(probe.output(), last))
        << testing::PrintToString(probe.output().substr(probe.output().size() - 40));
    EXPECT_EQ(probe.output().find(giveBack) != std::string::npos, c.givesBack);
  }
}

TEST(TerminalSession, TerminalGoingAwayEndsTheWaitWithConsoleGone) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  {
    TerminalSession session(terminalStartOfProcess(), {slave, slave});
    session.present(TextScreen());
    ::close(master);  // the terminal window is closed
    EXPECT_THROW(session.waitForKey(), ConsoleGone);
  }
  ::close(slave);
}

TEST(TerminalSession, EndsQuietlyWhenTheTerminalWentAwayBeforeAnythingWasShown) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  {
    // The start sequence is still unsent: the end tries to send it, and the
    // failure must not leave the destructor.
    TerminalSession session(terminalStartOfProcess(), {slave, slave});
    ::close(master);
  }
  ::close(slave);
}

TEST(TerminalSession, EndingSignalsEndTheProgramWhileTheTerminalDoesNotRead) {
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    ProbeOnPty probe;
    ASSERT_TRUE(probe.waitFor("PROBE READY"));
    probe.type("f");
    // Not read from here on: the probe's writes soon block.
    std::this_thread::sleep_for(300ms);
    probe.signal(number);
    // A report that does not come within seconds means the signal waits for
    // the reader.
    EXPECT_EQ(probe.report(), "signal " + std::to_string(number));
    EXPECT_TRUE(probe.restored()) << "the settings as found, without waiting for the terminal";
  }
}

// The name the ending signals open the terminal by: the same device, as a
// descriptor of its own that never blocks; none for a closed descriptor.
TEST(TerminalSession, TerminalNameOpensTheSameTerminalWithoutBlocking) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const int again = openWithoutWaiting(terminalNameOf(slave));
  ASSERT_GE(again, 0);
  struct stat device {};
  struct stat reopened {};
  ASSERT_EQ(::fstat(slave, &device), 0);
  ASSERT_EQ(::fstat(again, &reopened), 0);
  EXPECT_EQ(reopened.st_rdev, device.st_rdev);
  EXPECT_NE(::fcntl(again, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "the session's own descriptor blocks";
  EXPECT_EQ(::write(again, "x", 1), 1);
  char echoed = 0;
  EXPECT_EQ(::read(master, &echoed, 1), 1);
  EXPECT_EQ(echoed, 'x');
  ::close(again);
  ::close(slave);
  ::close(master);
  EXPECT_EQ(openWithoutWaiting(terminalNameOf(slave)), -1) << "a closed descriptor";
  EXPECT_EQ(openWithoutWaiting(terminalNameOf(-1)), -1);
}

TEST(TerminalSession, RefusesWithoutATerminal) {
  // TERM=dumb on a terminal: one line on standard error, exit 1, nothing drawn.
  ProbeOnPty probe("dumb");
  EXPECT_EQ(probe.report(), "exit 1");
  probe.drain(100);
  EXPECT_EQ(probe.output(), "This program needs a terminal: TERM is not set or is \"dumb\".\r\n");
  EXPECT_TRUE(probe.restored());
}

}  // namespace
}  // namespace zempral
