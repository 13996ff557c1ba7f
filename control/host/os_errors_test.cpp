// SPDX-License-Identifier: MIT
#include "control/host/os_errors.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace zempral {
namespace {

// Checks the error tables from the single DOS code up to the errno of a failed path. The first two
// tests feed codes straight to the switches, the third goes from errno through both steps, and the
// last needs a real directory because the path check asks the file system.
TEST(OsErrors, DosCodesMapToTheirErrorNumbers) {
  const struct {
    std::uint16_t code;
    std::uint16_t number;
  } cases[] = {{2, 53},  {3, 76}, {4, 67}, {5, 75}, {8, 7},   {15, 53}, {16, 75}, {17, 74},
               {18, 53}, {1, 51}, {6, 51}, {9, 51}, {14, 51}, {19, 51}, {80, 51}, {0, 51}};
  for (const auto& c : cases) {
    EXPECT_EQ(errorNumberForDosCode(c.code), c.number) << "DOS code " << c.code;
  }
}

TEST(OsErrors, CriticalCodesMapToTheirErrorNumbers) {
  // The index is the code. Codes 3, 5 and 13 to 15 have no case of their own and so give 51.
  const std::uint16_t expected[16] = {70, 57, 71, 51, 72, 51, 72, 72,
                                      72, 27, 72, 72, 57, 51, 51, 51};
  for (std::uint8_t code = 0; code < 16; ++code) {
    EXPECT_EQ(errorNumberForCriticalCode(code), expected[code]) << "critical code " << int{code};
  }
}

TEST(OsErrors, HostErrorsMapThroughTheTables) {
  const struct {
    int err;
    std::uint16_t number;
  } cases[] = {
      {ENOENT, 53}, {ENOTDIR, 76}, {ENAMETOOLONG, 76}, {EMFILE, 67}, {ENFILE, 67}, {EACCES, 75},
      {EPERM, 75},  {EISDIR, 75},  {ENOMEM, 7},        {EXDEV, 74},  {EROFS, 70},  {EIO, 57},
      {ENODEV, 57}, {ENXIO, 71},   {ENOEXEC, 51},      {E2BIG, 51},  {EINVAL, 51}, {EAGAIN, 51},
      {0, 51},      {EFBIG, 51},   {ENOSPC, 51},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorNumberForErrno(c.err), c.number) << "errno " << c.err;
  }
  // EFBIG ends in 51 just as an unknown errno does, so the number alone could not show that its
  // table entry exists.
  EXPECT_EQ(dosCodeForErrno(EFBIG), dos::diskFull) << "past the file size limit: a full disk";
}

TEST(OsErrors, MissingDirectoryInAPathIsPathNotFound) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const auto directory =
      std::filesystem::temp_directory_path() / ("os_errors_test." + std::to_string(::getpid()));
  std::filesystem::create_directory(directory);
  const std::string existing = directory.string();
  const struct {
    std::string path;
    std::uint16_t number;
  } cases[] = {
      {"NOFILE.EXE", 53},
      {existing + "/NOFILE.EXE", 53},
      {existing + "/nodir/NOFILE.EXE", 76},
      {"/NOFILE.EXE", 53},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorNumberForPathErrno(ENOENT, c.path), c.number) << c.path;
  }
  // Only ENOENT leads to the directory check, so EACCES stays 75 although nodir does not exist.
  EXPECT_EQ(errorNumberForPathErrno(EACCES, existing + "/nodir/X"), 75);
  std::filesystem::remove(directory);
}

}  // namespace
}  // namespace zempral
