// SPDX-License-Identifier: MIT
#include "zempral/run_time_error.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zempral {
namespace {

// Checks which location a raised error carries and which numbers are trappable. The site is a
// default argument, so it is evaluated where failAt is called and not inside it; that lets each
// test line stand for its own location.
std::uint32_t failAt(const CallSite& site = CallSite::current()) {
  try {
    raiseError(errors::fileNotFound, site);
  } catch (const RunTimeError& error) {
    return error.location();
  }
  return 0;
}

TEST(RunTimeError, CarriesNumberAndTheCallersLocation) {
  // Names the line below, so the call to failAt must stay directly under it.
  const std::uint32_t line = __LINE__ + 1;
  const std::uint32_t location = failAt();
  EXPECT_EQ(location, line);

  std::array<std::uint32_t, 2> fromOneSite{};
  for (auto& number : fromOneSite) number = failAt();
  EXPECT_EQ(fromOneSite[0], fromOneSite[1]) << "one call site, one fixed number";
  EXPECT_NE(failAt(), fromOneSite[0]) << "another call site, another number";
}

TEST(RunTimeError, NumbersFrom256AreNeverTrappable) {
  EXPECT_TRUE(RunTimeError(errors::commonLayoutDiffers, 1).trappable());
  EXPECT_FALSE(RunTimeError(errors::moduleTooBig, 1).trappable());
  EXPECT_FALSE(RunTimeError(256, 1).trappable());
}

}  // namespace
}  // namespace zempral
