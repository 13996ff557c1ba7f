// SPDX-License-Identifier: MIT
// For tests: the number of the run-time error an operation raises.
#pragma once

#include <cstdint>
#include <functional>

#include "zempral/run_time_error.hpp"

namespace zempral {

// Runs `operation`; the number of the run-time error it raised, or 0.
inline std::uint16_t errorRaisedBy(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunTimeError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace zempral
