// SPDX-License-Identifier: MIT
#include "zempral/run_time_error.hpp"

#include <string>

namespace zempral {

// Builds the run-time error and throws it for raiseError; number 53 at location 7 reads "run-time
// error 53 at 7".
RunTimeError::RunTimeError(std::uint16_t number, std::uint32_t location)
    : std::runtime_error("run-time error " + std::to_string(number) + " at " +
                         std::to_string(location)),
      number_(number),
      location_(location) {}

void raiseError(std::uint16_t number, std::uint32_t location) {
  throw RunTimeError(number, location);
}

}  // namespace zempral
