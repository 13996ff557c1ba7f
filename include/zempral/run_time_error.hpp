// SPDX-License-Identifier: MIT
// Run-time errors: the one numbering that every failing operation of the
// system raises through, and the exception that carries a raised error from
// the failing call to the program's top level, where the error trap decides.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>

namespace zempral {

// Error numbers. Below 256 an error can be trapped; from 256 on the program
// cannot go on and the error is reported without a location.
namespace errors {
inline constexpr std::uint16_t outOfData = 4;
inline constexpr std::uint16_t illegalCall = 5;
inline constexpr std::uint16_t overflow = 6;
inline constexpr std::uint16_t outOfMemory = 7;
inline constexpr std::uint16_t divisionByZero = 11;
inline constexpr std::uint16_t outOfTextSpace = 14;
inline constexpr std::uint16_t textTooLong = 15;
inline constexpr std::uint16_t outOfPaper = 27;
inline constexpr std::uint16_t systemFailure = 51;
inline constexpr std::uint16_t fileNotFound = 53;
inline constexpr std::uint16_t deviceIoError = 57;
inline constexpr std::uint16_t tooManyFiles = 67;
inline constexpr std::uint16_t writeProtected = 70;
inline constexpr std::uint16_t driveNotReady = 71;
inline constexpr std::uint16_t mediaError = 72;
inline constexpr std::uint16_t renameAcrossDrives = 74;
inline constexpr std::uint16_t accessDenied = 75;
inline constexpr std::uint16_t pathNotFound = 76;
inline constexpr std::uint16_t commonLayoutDiffers = 203;
inline constexpr std::uint16_t needsCoprocessor = 204;
inline constexpr std::uint16_t otherRevision = 205;
inline constexpr std::uint16_t notAModule = 206;
inline constexpr std::uint16_t moduleTooBig = 258;

// The first number that can never be trapped.
inline constexpr std::uint16_t firstFatal = 256;
}  // namespace errors

// The location number of a call site: the code part's index times 65536 plus
// the call's position in it. The whole system is one code part, and a call's
// position is the line of the call in its source file, so a failing call has
// the same number in every run.
#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
// The same for a compiler whose standard library lacks std::source_location
// (clang before 15 with libstdc++, used for the fuzz build).
class CallSite {
 public:
  [[nodiscard]] static constexpr CallSite current(
      const char* file = __builtin_FILE(), const char* function = __builtin_FUNCTION(),
      std::uint_least32_t line = __builtin_LINE(),
      std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    CallSite site;
    site.file_ = file;
    site.function_ = function;
    site.line_ = line;
    site.column_ = column;
    return site;
  }
  [[nodiscard]] constexpr std::uint_least32_t line() const noexcept { return line_; }
  [[nodiscard]] constexpr std::uint_least32_t column() const noexcept { return column_; }
  [[nodiscard]] constexpr const char* file_name() const noexcept { return file_; }
  [[nodiscard]] constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
#endif

[[nodiscard]] constexpr std::uint32_t locationOf(const CallSite& site) noexcept {
  return site.line();
}

// A raised run-time error on its way to the top level.
class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(std::uint16_t number, std::uint32_t location);

  [[nodiscard]] std::uint16_t number() const noexcept { return number_; }
  [[nodiscard]] std::uint32_t location() const noexcept { return location_; }
  [[nodiscard]] bool trappable() const noexcept { return number_ < errors::firstFatal; }

 private:
  std::uint16_t number_;
  std::uint32_t location_;
};

// Abandons the failing operation: raises error `number` at `location`.
[[noreturn]] void raiseError(std::uint16_t number, std::uint32_t location);

// The same, with the location of a call site.
[[noreturn]] inline void raiseError(std::uint16_t number, const CallSite& site) {
  raiseError(number, locationOf(site));
}

}  // namespace zempral
