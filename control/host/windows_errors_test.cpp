// SPDX-License-Identifier: MIT
#include "control/host/windows_errors.hpp"

#include <gtest/gtest.h>

namespace zempral {
namespace {

// Runs errorNumberFor over a table of codes and the run-time numbers expected for them. The rows
// cover DOS function codes, device errors, later codes that stand for a DOS code, and codes with
// no counterpart, among them 0 and the largest 32-bit value.
TEST(WindowsErrors, CodesMapThroughTheDosTables) {
  // 51 is reached in more than one way: 80 goes through its DOS code, while 87 has no counterpart
  // and takes the fallback. 32 and 33 expect 75, the same as 5, because they skip the device
  // lookup.
  const struct {
    std::uint32_t code;
    std::uint16_t number;
    const char* what;
  } cases[] = {
      {2, 53, "file not found"},
      {3, 76, "path not found"},
      {4, 67, "too many open files"},
      {5, 75, "access denied"},
      {8, 7, "not enough memory"},
      {14, 7, "out of memory"},
      {15, 53, "invalid drive"},
      {16, 75, "current directory"},
      {17, 74, "not the same device"},
      {18, 53, "no more files"},
      {6, 51, "invalid handle"},
      {1, 51, "invalid function"},
      {19, 70, "write-protected"},
      {20, 57, "unit not recognised"},
      {21, 71, "drive not ready"},
      {23, 72, "data error (CRC)"},
      {25, 72, "seek error"},
      {28, 27, "printer out of paper"},
      {29, 72, "write fault"},
      {30, 72, "read fault"},
      {31, 57, "general failure"},
      {32, 75, "sharing violation"},
      {33, 75, "lock violation"},
      {34, 51, "wrong disk"},
      {53, 76, "network path not found"},
      {123, 76, "invalid name"},
      {161, 76, "bad path name"},
      {206, 76, "name too long"},
      {267, 76, "not a directory"},
      {1450, 7, "no system resources"},
      {1455, 7, "paging file too small"},
      {1920, 75, "file cannot be accessed"},
      {80, 51, "file exists"},
      {193, 51, "not a Windows program"},
      {87, 51, "invalid parameter"},
      {0, 51, "no error code"},
      {0xFFFFFFFFU, 51, "far out of range"},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, so the message has to name the row.
    EXPECT_EQ(windows_error::errorNumberFor(c.code), c.number) << c.what << " (" << c.code << ")";
  }
}

}  // namespace
}  // namespace zempral
