// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "control/test_files.hpp"

namespace {

using zempral::entriesOf;
using zempral::readFile;
using zempral::ScratchFolder;
using zempral::writeFile;

struct ToolRun {
  // Stays -1 when the pipe could not be opened or the shell did not exit normally, so it matches
  // no expected status.
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs the tool; `timeout` ends one that waits (status 124), failing the case.
ToolRun moduleTool(const std::string& arguments) {
  // The tool path is quoted but the arguments are not: the shell splits them at spaces, so paths
  // passed in must contain no spaces or shell characters.
  const std::string command =
      std::string("timeout 20 '") + ZEMPRAL_MODULE + "' " + arguments + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  // Reads until fread returns 0, so the child cannot block on a full pipe before pclose waits for
  // it.
  while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ModuleToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_ + "/program";
    writeFile(program_, readFile("/proc/self/exe"));  // an executable of this host
  }

  ScratchFolder scratch_{"zempral_module_test"};
  // Drops the last character of the scratch path, since the cases add their own "/". It must be
  // declared after scratch_, because members are initialized in declaration order.
  std::string dir_ = scratch_.path().substr(0, scratch_.path().size() - 1);
  std::string program_;
};

TEST_F(ModuleToolTest, PacksBothLayoutsThatTheHandOverAccepts) {
  const std::string program = readFile(program_);
  for (const std::string layout : {"", "--exe-layout "}) {
    // Both rounds write the same path, so the second pack also has to replace an existing module.
    const std::string module = dir_ + "/M.LMD";
    std::string arguments = "pack " + layout;
    arguments.append(program_).append(" ").append(module);
    const ToolRun packed = moduleTool(arguments);
    ASSERT_EQ(packed.status, 0) << packed.output;
    const std::string bytes = readFile(module);
    EXPECT_EQ(bytes.substr(0, 2), layout.empty() ? "LM" : "MZ");
    EXPECT_TRUE(bytes.ends_with(program));

    const ToolRun shown = moduleTool("info " + module);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find(layout.empty() ? "bare module, module header at offset 0"
                                               : "DOS executable layout"),
              std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find("common signature:  0x0458"), std::string::npos);
    EXPECT_NE(shown.output.find("verdict:           accepted"), std::string::npos);
  }
  EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{".", "..", "program", "M.LMD"}));
}

TEST_F(ModuleToolTest, InfoNamesTheErrorNumberOfARefusal) {
  const std::string module = dir_ + "/M.LMD";
  ASSERT_EQ(moduleTool("pack " + program_ + " " + module).status, 0);
  std::string bytes = readFile(module);
  // The signature is stored low byte first: 0x58 at offset 16 and 0x04 at offset 17, so changing
  // this one byte turns 0x0458 into 0x0459.
  bytes[16] = 0x59;  // common signature 0x0459
  writeFile(module, bytes);
  const ToolRun shown = moduleTool("info " + module);
  EXPECT_EQ(shown.status, 1);
  EXPECT_NE(shown.output.find("refused with error 203: the common block signature is 0x0459"),
            std::string::npos)
      << shown.output;

  // The cut file still carries the wrong signature, yet 206 is expected instead of 203, so the
  // error for the short file must win.
  writeFile(module, bytes.substr(0, 100));
  const ToolRun shortFile = moduleTool("info " + module);
  EXPECT_EQ(shortFile.status, 1);
  EXPECT_NE(shortFile.output.find("refused with error 206"), std::string::npos) << shortFile.output;
}

TEST_F(ModuleToolTest, InfoRefusesFilesThatAreNoRegularFilesWithoutWaiting) {
  // No process writes to this FIFO, so a plain blocking open for reading would hang until the
  // timeout and give 124 instead of 1.
  ASSERT_EQ(::mkfifo((dir_ + "/FIFO.LMD").c_str(), 0644), 0);
  // The expected verdict names a device, so the tool has to judge the target of the link and not
  // the link itself.
  ASSERT_EQ(::symlink("/dev/zero", (dir_ + "/DEVICE.LMD").c_str()), 0);
  ASSERT_EQ(::mkdir((dir_ + "/DIR.LMD").c_str(), 0755), 0);
  const struct {
    const char* file;
    const char* verdict;
  } cases[] = {
      {"FIFO.LMD", "refused with error 75: it is a FIFO, not a regular file"},
      {"DEVICE.LMD", "refused with error 75: it is a device, not a regular file"},
      {"DIR.LMD", "refused with error 75: it is a directory, not a regular file"},
  };
  for (const auto& c : cases) {
    const ToolRun run = moduleTool("info " + dir_ + "/" + c.file);
    EXPECT_EQ(run.status, 1) << c.file << ": " << run.output;
    EXPECT_NE(run.output.find(c.verdict), std::string::npos) << run.output;
  }
}

TEST_F(ModuleToolTest, FailsClearlyAndLeavesNoPartialOutput) {
  writeFile(dir_ + "/script", "#!/bin/sh\necho hello\n");
  writeFile(dir_ + "/OLD.LMD", "old contents");
  struct Case {
    std::string arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"pack " + dir_ + "/missing " + dir_ + "/OLD.LMD", "cannot read " + dir_ + "/missing"},
      {"pack " + dir_ + " " + dir_ + "/OLD.LMD", "cannot read " + dir_},
      {"pack " + dir_ + "/script " + dir_ + "/OLD.LMD",
       dir_ + "/script is not an executable of this host"},
      {"pack " + program_ + " " + dir_ + "/no/such/dir/X.LMD", "cannot write"},
      {"pack " + program_ + " " + dir_, "cannot write"},
      {"pack " + program_, "pack takes a PROGRAM and an OUTPUT"},
      {"info " + dir_ + "/missing", "cannot open"},
      {"frobnicate", "unknown command 'frobnicate'"},
  };
  for (const auto& c : cases) {
    const ToolRun run = moduleTool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_NE(run.output.find("zempral-module: " + c.message), std::string::npos)
        << c.arguments << "\n"
        << run.output;
  }
  EXPECT_EQ(readFile(dir_ + "/OLD.LMD"), "old contents");
  EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{".", "..", "program", "script", "OLD.LMD"}));
}

// The options before the command and the command's own, read as GNU
// programs read them; a usage error names the argument and points to --help.
TEST_F(ModuleToolTest, AnswersOptionsAndNamesUsageErrors) {
  const std::string tryHelp = "Try 'zempral-module --help' for more information.\n";
  const std::string version = "zempral-module (ZEMPRAL " ZEMPRAL_RELEASE ")\n";
  struct Case {
    std::string arguments;  // shell words, redirections included
    std::string output;     // standard output and error together
    int status;
  };
  const std::vector<Case> cases = {
      {"--version", version, 0},
      {"-V", version, 0},
      {"", "zempral-module: no command given\n" + tryHelp, 2},
      {"-x", "zempral-module: invalid option -- 'x'\n" + tryHelp, 2},
      {"info --exe-layout " + program_,
       "zempral-module info: unrecognized option '--exe-layout'\n" + tryHelp, 2},
      {"pack --frob " + program_ + " " + dir_ + "/X.LMD",
       "zempral-module pack: unrecognized option '--frob'\n" + tryHelp, 2},
      {"info " + program_ + " " + program_, "zempral-module: info takes one FILE\n" + tryHelp, 2},
      // Standard error follows standard output to the full device here.
      {"--help >/dev/full", "", 1},
  };
  for (const auto& c : cases) {
    const ToolRun run = moduleTool(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.output, c.output) << c.arguments;
  }
  const ToolRun help = moduleTool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: zempral-module pack [--exe-layout] PROGRAM OUTPUT\n"))
      << help.output;
  // "--" ends the command's options: an output file may start with a dash.
  const ToolRun packed = moduleTool("pack -- " + program_ + " " + dir_ + "/-X.LMD");
  EXPECT_EQ(packed.status, 0) << packed.output;
  EXPECT_EQ(moduleTool("info -- " + dir_ + "/-X.LMD").status, 0);
}

}  // namespace
