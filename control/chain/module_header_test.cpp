// SPDX-License-Identifier: MIT
#include "control/chain/module_header.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "zempral/common_block.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral::module {
namespace {

// Builds small module files in memory as strings, changes single bytes or words, and checks what
// the header functions make of them. A file comes from bareModule, or from exeLayoutPrefix or
// exeFile for the DOS executable layout; putWord changes fields at fixed offsets, and judge runs
// the whole verdict. The memory given to judge is one more than the largest 32-bit image length,
// so the memory check cannot hide the refusal a case is after.
constexpr std::uint64_t plentyOfMemory = 1ULL << 32;
// A code image that begins as a program of this host does.
const std::string image =
    std::string(hostProgramMark.begin(), hostProgramMark.end()) + " and then some code";

std::string headerBytes(const Header& header) {
  const auto bytes = encodeHeader(header);
  return {bytes.begin(), bytes.end()};
}

// The file ends with the last byte of the code, so a case that drops one byte makes it too short.
std::string bareModule() {
  return headerBytes(launcherHeader(static_cast<std::uint32_t>(image.size()))) + image;
}

// Writes the low byte first: 0x0459 at 16 puts 0x59 at 16 and 0x04 at 17. There is no range check,
// so `at + 1` must lie inside the file.
void putWord(std::string& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<char>(value & 0xFF);
  file[at + 1] = static_cast<char>(value >> 8);
}

Verdict judge(const std::string& file) {
  return judgeModule(readerOf(file), file.size(), commonSignature, plentyOfMemory);
}

TEST(ModuleHeader, FieldsLieAtTheirOffsetsLittleEndian) {
  // Four different bytes make a wrong byte order show: the length must appear as 01 02 03 04.
  Header header = launcherHeader(0x04030201);
  header.options = 0x8001;
  const std::string bytes = headerBytes(header);
  ASSERT_EQ(bytes.size(), headerSize);
  // The length is given because the text holds a zero byte, and "A" stands apart because \x01A
  // would be read as one hex escape.
  EXPECT_EQ(bytes.substr(0, 7), std::string("LM\x01\x00\x10\x01"
                                            "A",
                                            7));
  EXPECT_EQ(bytes.substr(12, 2), "\x01\x80");
  EXPECT_EQ(bytes.substr(16, 2), "\x58\x04");
  // The image offset is 0x80, the 128 bytes of the header, as the code follows it directly.
  EXPECT_EQ(bytes.substr(20, 8), std::string("\x80\0\0\0\x01\x02\x03\x04", 8));
  EXPECT_EQ(decodeHeader(encodeHeader(header)), header);
}

// Each case changes one thing of a good bare module.
struct Refusal {
  const char* what;
  std::function<void(std::string&)> change;
  std::uint16_t error;
};

TEST(ModuleHeader, RefusesWithTheNumberOfTheFirstFailingCheck) {
  // The "before" cases break two fields at once and expect the number of the earlier check, which
  // pins the order: format and revision both wrong must give notAModule, not otherRevision.
  const std::vector<Refusal> cases = {
      {"no signature", [](std::string& f) { f[0] = 'M', f[1] = 'Z'; }, errors::notAModule},
      {"other format number", [](std::string& f) { putWord(f, 2, 2); }, errors::notAModule},
      {"shorter than a header", [](std::string& f) { f.resize(127); }, errors::notAModule},
      {"empty file", [](std::string& f) { f.clear(); }, errors::notAModule},
      {"other revision", [](std::string& f) { putWord(f, 4, 0x0111); }, errors::otherRevision},
      {"other revision letter", [](std::string& f) { f[6] = 'B'; }, errors::otherRevision},
      {"other common signature", [](std::string& f) { putWord(f, 16, 0x0459); },
       errors::commonLayoutDiffers},
      {"format before revision", [](std::string& f) { putWord(f, 2, 0), putWord(f, 4, 0); },
       errors::notAModule},
      {"revision before common signature", [](std::string& f) { f[6] = 'a', putWord(f, 16, 0); },
       errors::otherRevision},
      {"code inside the header", [](std::string& f) { putWord(f, 20, 64); }, errors::notAModule},
      {"no code at all", [](std::string& f) { putWord(f, 24, 0); }, errors::notAModule},
      {"file ends inside the code", [](std::string& f) { f.pop_back(); }, errors::illegalCall},
  };
  for (const auto& c : cases) {
    // A fresh module for each case keeps one change from leaking into the next.
    std::string file = bareModule();
    c.change(file);
    const Verdict verdict = judge(file);
    EXPECT_EQ(verdict.error, c.error) << c.what << ": " << verdict.reason;
    EXPECT_FALSE(verdict.reason.empty()) << c.what;
  }
}

TEST(ModuleHeader, AcceptsAGoodModuleAndTheCoprocessorOption) {
  std::string file = bareModule();
  EXPECT_TRUE(judge(file).accepted()) << judge(file).reason;
  putWord(file, 12, needsCoprocessor);  // this host always has one
  const Verdict verdict = judge(file);
  ASSERT_TRUE(verdict.accepted()) << verdict.reason;
  EXPECT_FALSE(verdict.exeLayout);
  EXPECT_EQ(imageStart(verdict), headerSize);
}

TEST(ModuleHeader, ACodeImageLargerThanMemoryGives258) {
  const std::string file = bareModule();
  // Only the code counts against the memory, not the header. With the 23-byte ELF image, 22 bytes
  // are too few and 23 are enough.
  EXPECT_EQ(judgeModule(readerOf(file), file.size(), commonSignature, image.size() - 1).error,
            errors::moduleTooBig);
  EXPECT_TRUE(judgeModule(readerOf(file), file.size(), commonSignature, image.size()).accepted());
}

TEST(ModuleHeader, AFailingReadGivesItsErrorNumber) {
  const ReadAt failing = [](std::uint64_t, std::span<std::uint8_t>) -> long { return -EIO; };
  EXPECT_EQ(readHeader(failing, commonSignature).error, errors::deviceIoError);
}

TEST(ModuleHeader, FindsTheHeaderThroughTheDosExecutableLayout) {
  const std::string file = exeLayoutPrefix(static_cast<std::uint32_t>(image.size())) + image;
  ASSERT_EQ(file.substr(0, 2), "MZ");
  const Verdict verdict = judge(file);
  ASSERT_TRUE(verdict.accepted()) << verdict.reason;
  EXPECT_TRUE(verdict.exeLayout);
  // Comparing the whole rest of the file checks both where the code starts and that nothing
  // follows it.
  EXPECT_EQ(file.substr(static_cast<std::size_t>(imageStart(verdict))), image);
}

// A program file with an executable header of `paragraphs`, the word W at
// 0xBA of its load image, and a module header at `headerAt`.
std::string exeFile(std::uint16_t paragraphs, std::uint16_t w, std::size_t headerAt) {
  std::string file(headerAt + headerSize, '\0');
  file[0] = 'M', file[1] = 'Z';
  putWord(file, exeHeaderSizeField, paragraphs);
  // The cast wraps as 16-bit arithmetic does: 0x1000 paragraphs give 0x100BA, so W goes to 0xBA.
  const std::size_t pointerAt = static_cast<std::uint16_t>(paragraphs * 16U + exePointerOffset);
  if (file.size() < pointerAt + 2) file.resize(pointerAt + 2);
  putWord(file, pointerAt, w);
  auto header = launcherHeader(static_cast<std::uint32_t>(image.size()));
  // Taken after the resize, as the code follows the final size and 16 zero bytes. With the header
  // at 0x10 and the file grown to 0xDC, the offset is 0xEC - 0x10 = 0xDC.
  header.imageOffset = static_cast<std::uint32_t>(file.size() + 16 - headerAt);
  file.replace(headerAt, headerSize, headerBytes(header));
  return file + std::string(16, '\0') + image;
}

TEST(ModuleHeader, ComputesTheExecutableLayoutOffsetsInSixteenBits) {
  struct Case {
    const char* what;
    std::uint16_t paragraphs, w;
    std::size_t headerAt;
    std::uint16_t error;
  };
  // The header is sought at paragraphs x 16 + (W - 0x84) x 16, cut to 16 bits. Two paragraphs and
  // W 0x83 give 0x20 + 0xFFF0 = 0x10010, so 0x10; 0x1000 and 0x90 give 0xC0, while the header lies
  // at 0x100C0.
  const std::vector<Case> cases = {
      {"header at the top of the first 64 KB", 0x0FF0, 0x84, 0xFF00, 0},
      {"W below 0x84 wraps round to the file start", 2, 0x83, 0x10, 0},
      {"load image beyond 64 KB wraps and misses the header", 0x1000, 0x90, 0x100C0,
       errors::notAModule},
      {"header beyond 64 KB cannot be reached", 0x0FFF, 0x84 + 0x10, 0x100F0, errors::notAModule},
  };
  for (const auto& c : cases) {
    const Verdict verdict = judge(exeFile(c.paragraphs, c.w, c.headerAt));
    EXPECT_EQ(verdict.error, c.error) << c.what << ": " << verdict.reason;
    if (c.error == 0) {
      EXPECT_EQ(verdict.headerOffset, c.headerAt) << c.what;
    }
  }
}

TEST(ModuleHeader, AnExecutableLayoutPointingPastTheFileEndIsNotAModule) {
  std::string file = exeLayoutPrefix(static_cast<std::uint32_t>(image.size())) + image;
  // The 0x20 takes the prefix's executable header to be two paragraphs long; W then lies at 0xDA.
  putWord(file, 0x20 + exePointerOffset, 0x84 + 0x0F00);  // header at 0xF020, past the end
  EXPECT_EQ(judge(file).error, errors::notAModule);
}

}  // namespace
}  // namespace zempral::module
