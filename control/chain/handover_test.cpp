// SPDX-License-Identifier: MIT
#include "control/chain/handover.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zempral {
namespace {

// A state with something unusual in every field: a signalling NaN with a
// payload for introDone, texts holding 0 and 255, a pending scroll, the
// selected display mode.
ProcessState unusualState() {
  ProcessState state;
  // A NaN compares unequal even to itself, so a state from here must be checked with expectSame;
  // operator== would call a perfect copy different.
  state.common.introDone = std::bit_cast<float>(0x7FA00001U);
  state.common.commonNumber2 = {0x00, 0xFF, 0x80, 0x01};
  // The literal is split so that the hex escape ends at FF instead of taking the b as another
  // digit, and the explicit length 4 keeps the text from ending at its embedded 0.
  state.common.commonText1 =
      Text(std::string("a\0\xFF"
                       "b",
                       4));
  state.common.commonText2 = Text(std::string(30000, '\xDB'));
  state.chainedStart = true;
  state.signalsHeld = true;
  for (std::size_t i = 0; i < state.screen.cells.size(); ++i) {
    // Both casts keep the low eight bits, so neighbouring cells differ and a shifted or swapped
    // byte shows: cell 300 holds 44 and 37.
    state.screen.cells[i] = Cell{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 3)};
  }
  state.screen.row = 24;
  state.screen.column = 0;
  state.screen.attribute = 0x9A;
  state.screen.mode = DisplayMode::selectedText;
  state.terminal = std::string("\x1B[A\0raw", 7);
  state.keeper = 0x7FFFFFFF;
  // The path should name nothing: takeInheritedState removes the private file named here, and a
  // test below hands this very state over.
  state.imageFile = "/no/such/zempral-x/QX.LMD";
  state.terminalDevice = 0xFEDCBA9876543210U;
  state.terminalInode = 0x0123456789ABCDEFU;
  state.keeperProcess = 0xFFFFFFFEU;
  return state;
}

// Goes field by field because operator== fails on the NaN in introDone, whose bits are compared
// instead. A field added to ProcessState needs its own line here, or its loss goes unnoticed for
// unusual values.
void expectSame(const ProcessState& got, const ProcessState& want) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(got.common.introDone),
            std::bit_cast<std::uint32_t>(want.common.introDone));
  EXPECT_EQ(got.common.commonNumber2, want.common.commonNumber2);
  EXPECT_EQ(got.common.commonText1, want.common.commonText1);
  EXPECT_EQ(got.common.commonText2, want.common.commonText2);
  EXPECT_EQ(got.chainedStart, want.chainedStart);
  EXPECT_EQ(got.signalsHeld, want.signalsHeld);
  EXPECT_EQ(got.screen, want.screen);
  EXPECT_EQ(got.terminal, want.terminal);
  EXPECT_EQ(got.keeper, want.keeper);
  EXPECT_EQ(got.imageFile, want.imageFile);
  EXPECT_EQ(got.terminalDevice, want.terminalDevice);
  EXPECT_EQ(got.terminalInode, want.terminalInode);
  EXPECT_EQ(got.keeperProcess, want.keeperProcess);
}

TEST(ProcessStateCodec, GivesBackEveryFieldByteForByte) {
  const ProcessState state = unusualState();
  const auto decoded = decodeProcessState(encodeProcessState(state));
  ASSERT_TRUE(decoded.has_value());
  expectSame(*decoded, state);
  EXPECT_TRUE(holdsSignals(encodeProcessState(state))) << "what the exec reads of it";

  const ProcessState fresh;
  const auto decodedFresh = decodeProcessState(encodeProcessState(fresh));
  ASSERT_TRUE(decodedFresh.has_value());
  EXPECT_EQ(*decodedFresh, fresh);
  EXPECT_FALSE(holdsSignals(encodeProcessState(fresh)));
}

TEST(ProcessStateCodec, RejectsEveryShortenedOrLengthenedState) {
  ProcessState state = unusualState();
  // A short text keeps the loop small, since it decodes one prefix for each byte of the state; the
  // 30000 bytes of the unusual text would add as many rounds.
  state.common.commonText2 = Text("xy");
  const std::string bytes = encodeProcessState(state);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_FALSE(decodeProcessState(std::string_view(bytes).substr(0, n))) << n << " bytes";
  }
  EXPECT_FALSE(decodeProcessState(bytes + '\0'));
}

// Offsets into an encoded fresh state (mark 10, version 2, length 4, flags 1,
// number area 8, two empty texts of 2 each, then the cells).
constexpr std::size_t versionAt = 10;
// The length counts the bytes that follow its own field, so it is the total size less 16.
constexpr std::size_t lengthAt = 12;
constexpr std::size_t flagsAt = 16;
constexpr std::size_t text1At = 25;
constexpr std::size_t rowAt = 29 + 4000;
// Five single bytes start at the cursor row, then come the four length bytes of the empty terminal
// text: 4029 + 5 + 4 = 4038. The offsets hold only while both common texts and the terminal bytes
// are empty.
constexpr std::size_t keeperAt = rowAt + 5 + 4;  // after the empty terminal bytes

TEST(ProcessStateCodec, RejectsMalformedFields) {
  const std::string good = encodeProcessState(ProcessState{});
  // Without this check, a fresh state that failed to decode would let all the cases below pass for
  // the wrong reason.
  ASSERT_TRUE(decodeProcessState(good));
  const std::vector<std::pair<const char*, std::function<void(std::string&)>>> cases = {
      {"other mark", [](std::string& b) { b[0] = 'X'; }},
      {"the version before", [](std::string& b) { b[versionAt] = 5; }},
      {"another version", [](std::string& b) { b[versionAt + 1] = 1; }},
      {"length that does not add up", [](std::string& b) { b[lengthAt] ^= 1; }},
      {"unknown flag", [](std::string& b) { b[flagsAt] = 4; }},
      {"text length beyond the end", [](std::string& b) { b[text1At] = 5; }},
      {"text longer than 32767",
       [](std::string& b) {
         // Little-endian 0x8000 is 32768, one more than a text may hold. The inserted bytes and
         // the corrected total length make the rest add up, so the text limit is what has to
         // refuse it.
         b[text1At] = '\0', b[text1At + 1] = '\x80';
         b.insert(text1At + 2, std::string(32768, 'x'));
         const auto length = static_cast<std::uint32_t>(b.size() - 16);
         for (int i = 0; i < 4; ++i)
           b[lengthAt + static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
       }},
      {"cursor row 26", [](std::string& b) { b[rowAt] = 26; }},
      {"cursor column 81", [](std::string& b) { b[rowAt + 1] = 81; }},
      {"unknown display mode", [](std::string& b) { b[rowAt + 3] = 2; }},
      {"unknown start mode", [](std::string& b) { b[rowAt + 4] = 7; }},
      {"keeper channel on a standard descriptor",
       [](std::string& b) { b.replace(keeperAt, 4, std::string("\x02\0\0\0", 4)); }},
      {"image file name beyond the end", [](std::string& b) { b[keeperAt + 4] = 5; }},
  };
  for (const auto& [what, change] : cases) {
    // Each change starts from an intact copy, so a refusal is due to that one change.
    std::string bytes = good;
    change(bytes);
    EXPECT_FALSE(decodeProcessState(bytes)) << what;
  }
}

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

TEST(InheritedState, IsTakenOnceAndLeavesNoVariableOrDescriptor) {
  ProcessState state = unusualState();
  // The unusual channel number is no open descriptor, and a channel has to pass the check against
  // the parent. The binding then overwrites the made-up terminal and keeper values, so it must
  // come before the encoding.
  state.keeper = -1;
  bindToThisRun(state);
  const int fd = stateDescriptor(encodeProcessState(state));
  ASSERT_GE(fd, 0);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(::setenv(handOverVariable, std::to_string(fd).c_str(), 1), 0);

  const auto taken = takeInheritedState();
  ASSERT_TRUE(taken.has_value());
  expectSame(*taken, state);
  EXPECT_EQ(std::getenv(handOverVariable), nullptr);
  EXPECT_FALSE(isOpen(fd));
  // The first call removed the variable, so a second one finds a fresh start.
  EXPECT_FALSE(takeInheritedState());
}

TEST(InheritedState, TrustsOnlyTheHandOversOwnStateFiles) {
  std::string path = ::testing::TempDir() + "handover_test_XXXXXX";
  const int plainFile = ::mkstemp(path.data());
  ASSERT_GE(plainFile, 0);
  ::unlink(path.c_str());
  const std::string state = encodeProcessState(ProcessState{});
  ASSERT_EQ(::write(plainFile, state.data(), state.size()), static_cast<ssize_t>(state.size()));
  // The descriptor is a genuine one from stateDescriptor and only its content is wrong, which
  // separates the check of the file from the check of the bytes.
  const int malformed = stateDescriptor("ZEMPRAL.HO but not a state");
  ASSERT_GE(malformed, 0);

  // The values cover open descriptors that are no hand-over, text that is no whole number, and a
  // number beyond the range of an int (99999999999 against 2147483647).
  const std::vector<std::pair<std::string, int>> cases = {{"0", 0},
                                                          {"2", 2},
                                                          {std::to_string(plainFile), plainFile},
                                                          {"", -1},
                                                          {"7x", -1},
                                                          {"99999999999", -1},
                                                          {std::to_string(malformed), malformed}};
  for (const auto& [value, fd] : cases) {
    ASSERT_EQ(::setenv(handOverVariable, value.c_str(), 1), 0);
    EXPECT_FALSE(takeInheritedState()) << '"' << value << '"';
    EXPECT_EQ(std::getenv(handOverVariable), nullptr) << '"' << value << '"';
  }
  // A refusal looks the same for every value, so the descriptors show the difference: those that
  // belong to others must survive it.
  EXPECT_TRUE(isOpen(STDIN_FILENO));
  EXPECT_TRUE(isOpen(plainFile));
  EXPECT_FALSE(isOpen(malformed));  // it was ours: read, found malformed, closed
  ::close(plainFile);
}

// Hands `state` to this process as the previous module would; whether it
// is taken.
bool taken(const ProcessState& state) {
  // A failed set-up gives false just as a refusal does; bindingCases therefore also hands over the
  // true state, which must be taken. Each call makes a new descriptor and sets the variable again,
  // as takeInheritedState uses both up.
  const int fd = stateDescriptor(encodeProcessState(state));
  return fd >= 0 && ::setenv(handOverVariable, std::to_string(fd).c_str(), 1) == 0 &&
         takeInheritedState().has_value();
}

// In a child process, whose parent is the keeper holding the read end of
// `channel`: each state bound to another run is refused, the one bound to
// this run taken. 0 when all went as they should, else the failed case's
// number.
int bindingCases(int channel) {
  ProcessState bound;
  bound.keeper = channel;
  // Must run in the child, since the keeper has to be the parent of the process that takes the
  // state.
  bindToThisRun(bound);
  std::array<int, 2> ownPipe{};
  if (::pipe(ownPipe.data()) != 0) return 100;
  const std::vector<std::function<void(ProcessState&)>> forged = {
      [](ProcessState& s) { s.terminalDevice ^= 1; },
      [](ProcessState& s) { s.terminalInode ^= 1; },
      [](ProcessState& s) { s.keeperProcess ^= 1; },
      [](ProcessState& s) { s.keeperProcess = 0; },
      [&](ProcessState& s) { s.keeper = ownPipe[1]; },  // a pipe the parent does not read
      [](ProcessState& s) { s.keeper = -1; },   // no keeper, yet one named
  };
  // Case numbers start at 1 to leave 0 for success; 99 and 100 lie well clear of them and still
  // fit in an exit status.
  for (std::size_t i = 0; i < forged.size(); ++i) {
    ProcessState state = bound;
    forged[i](state);
    if (taken(state)) return static_cast<int>(i) + 1;
  }
  return taken(bound) ? 0 : 99;
}

TEST(InheritedState, IsTakenOnlyInTheRunItIsBoundTo) {
  std::array<int, 2> channel{};
  ASSERT_EQ(::pipe(channel.data()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child closes its read end, leaving that to the parent as a keeper would have it. It leaves
  // through _exit so that the test program's exit handlers and buffered output do not run a second
  // time.
  if (child == 0) {
    ::close(channel[0]);
    ::_exit(bindingCases(channel[1]));
  }
  ::close(channel[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(channel[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed case";
}

}  // namespace
}  // namespace zempral
