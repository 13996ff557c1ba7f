// The one-line report of a fatal run-time error.
#pragma once

#include <cstdint>
#include <string>

namespace zempral {

// A number as the report writes it: a sign position (a blank, or "-"), the
// decimal digits without leading zeros, and one trailing blank.
[[nodiscard]] std::string reportNumber(std::int64_t value);

// "Error", the number, and for numbers below 256 " at pgm-ctr:" and the
// location; no line end.
[[nodiscard]] std::string errorReport(std::uint16_t number, std::uint32_t location);

}  // namespace zempral
