#include "errors/run_time_error.hpp"

#include <gtest/gtest.h>

namespace zempral {
namespace {

std::uint32_t failAt(const CallSite& site = CallSite::current()) {
  try {
    raiseError(errors::fileNotFound, site);
  } catch (const RunTimeError& error) {
    return error.location();
  }
  return 0;
}

TEST(RunTimeError, CarriesNumberAndTheCallersLocation) {
  const std::uint32_t line = __LINE__ + 1;
  const std::uint32_t location = failAt();
  EXPECT_EQ(location, line);
  EXPECT_EQ(failAt(), failAt()) << "one call site, one fixed number";
}

TEST(RunTimeError, NumbersFrom256AreNeverTrappable) {
  EXPECT_TRUE(RunTimeError(errors::commonLayoutDiffers, 1).trappable());
  EXPECT_FALSE(RunTimeError(errors::moduleTooBig, 1).trappable());
  EXPECT_FALSE(RunTimeError(256, 1).trappable());
}

}  // namespace
}  // namespace zempral
