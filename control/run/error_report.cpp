// SPDX-License-Identifier: MIT
#include "control/run/error_report.hpp"

#include "zempral/run_time_error.hpp"

namespace zempral {

std::string reportNumber(std::int64_t value) {
  const auto magnitude = static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(value < 0 ? 0 - magnitude : magnitude);
  return (value < 0 ? "-" : " ") + digits + " ";
}

std::string errorReport(std::uint16_t number, std::uint32_t location) {
  std::string report = "Error" + reportNumber(number);
  if (number < errors::firstFatal) report += " at pgm-ctr:" + reportNumber(location);
  return report;
}

std::string printable(std::string_view text) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= ' ' && byte < 0x7F) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += hexDigits[byte >> 4U];
    shown += hexDigits[byte & 15U];
  }
  return shown;
}

std::string complaintLine(std::string_view program, std::string_view problem) {
  std::string line(program);
  line.append(": ").append(problem);
  return printable(line) + '\n';
}

}  // namespace zempral
