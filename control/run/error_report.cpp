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

namespace {

// The bytes of the printable character at `pos` of `text` in `charset`; 0
// for a byte that starts none: controls, C1 controls, broken sequences.
std::size_t printableAt(std::string_view text, std::size_t pos, MessageCharset charset) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte >= ' ' && byte < 0x7F) return 1;
  if (byte < 0x80) return 0;
  switch (charset) {
    case MessageCharset::ascii:
      return 0;
    case MessageCharset::latin1:
      return byte >= 0xA0 ? 1 : 0;
    case MessageCharset::pcOem:
      return 1;  // letters, lines and signs: the code pages have no controls here
    case MessageCharset::utf8:
      break;
  }
  const auto decoded = utf8CharacterAt(text, pos);
  return decoded && decoded->character >= 0xA0 ? decoded->length : 0;
}

}  // namespace

std::string printable(std::string_view text, MessageCharset charset) {
  constexpr std::string_view hexDigits = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::size_t length = printableAt(text, pos, charset); length > 0) {
      shown.append(text.substr(pos, length));
      pos += length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[pos++]);
    shown += "\\x";
    shown += hexDigits[byte >> 4U];
    shown += hexDigits[byte & 15U];
  }
  return shown;
}

std::string complaintLine(std::string_view program, std::string_view problem) {
  std::string line(program);
  line.append(": ").append(problem);
  const MessageCharset charset = messageCharset();
  return printable(inCharset(line, charset), charset) + '\n';
}

}  // namespace zempral
