// SPDX-License-Identifier: MIT
// The one-line report of a fatal run-time error, and the names that report
// lines show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/host_words.hpp"

namespace zempral {

// A number as the report writes it: a sign position (a blank, or "-"), the
// decimal digits without leading zeros, and one trailing blank.
[[nodiscard]] std::string reportNumber(std::int64_t value);

// "Error", the number, and for numbers below 256 " at pgm-ctr:" and the
// location; no line end.
[[nodiscard]] std::string errorReport(std::uint16_t number, std::uint32_t location);

// `text` as a report line may show it: every byte that is no printable
// character of `charset` written as \xNN, so that no name can move the
// cursor, set colours or a window title, or end the line. Printable are
// ASCII's characters and, in the other character sets, their letters and
// signs, never the C1 controls.
[[nodiscard]] std::string printable(std::string_view text,
                                    MessageCharset charset = MessageCharset::ascii);

// The line a program writes to standard error when it cannot run or a run
// ended badly: "PROGRAM: PROBLEM" (the problem in UTF-8) in the messages'
// character set, printable, with its line end.
[[nodiscard]] std::string complaintLine(std::string_view program, std::string_view problem);

}  // namespace zempral
