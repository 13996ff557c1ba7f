// SPDX-License-Identifier: MIT
// The operating system's failures as run-time error numbers. A host error
// code (errno) stands for a DOS function error code or a DOS critical device
// error code; each of those has its run-time error number. Device errors are
// never put to the user as a question: the failing operation raises the
// number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zempral {

// DOS function error codes that the host's errors stand for.
namespace dos {
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;
inline constexpr std::uint16_t insufficientMemory = 8;
inline constexpr std::uint16_t badEnvironment = 10;
inline constexpr std::uint16_t badFormat = 11;
inline constexpr std::uint16_t invalidDrive = 15;
inline constexpr std::uint16_t currentDirectory = 16;
inline constexpr std::uint16_t notSameDevice = 17;
inline constexpr std::uint16_t noMoreFiles = 18;
inline constexpr std::uint16_t diskFull = 39;
inline constexpr std::uint16_t fileExists = 80;
}  // namespace dos

// DOS critical device error codes.
namespace critical {
inline constexpr std::uint8_t writeProtected = 0;
inline constexpr std::uint8_t unknownUnit = 1;
inline constexpr std::uint8_t driveNotReady = 2;
inline constexpr std::uint8_t dataError = 4;
inline constexpr std::uint8_t unknownMedia = 7;
inline constexpr std::uint8_t readFault = 11;
inline constexpr std::uint8_t generalFailure = 12;
}  // namespace critical

// The run-time error for a DOS function error code: 2, 15, 18 -> 53;
// 3 -> 76; 4 -> 67; 5, 16 -> 75; 8 -> 7; 17 -> 74; every other code -> 51.
[[nodiscard]] std::uint16_t errorNumberForDosCode(std::uint16_t code) noexcept;

// The run-time error for a DOS critical device error code: 0 -> 70;
// 1, 12 -> 57; 2 -> 71; 4, 6, 7, 8, 10, 11 -> 72; 9 -> 27; others -> 51.
[[nodiscard]] std::uint16_t errorNumberForCriticalCode(std::uint8_t code) noexcept;

// The DOS function error code that a host error stands for, if any.
[[nodiscard]] std::optional<std::uint16_t> dosCodeForErrno(int err) noexcept;

// The critical device error code that a host error stands for, if it is a
// device error.
[[nodiscard]] std::optional<std::uint8_t> criticalCodeForErrno(int err) noexcept;

// The run-time error for a host error: a device error by the critical table,
// else by the function error table; 51 for an error that stands for neither.
[[nodiscard]] std::uint16_t errorNumberForErrno(int err) noexcept;

// The same for a failure to open or start the file `path`. The host reports
// a missing directory in the path as a missing file; this tells the two
// apart, so that a path whose directory does not exist gives 76, not 53.
[[nodiscard]] std::uint16_t errorNumberForPathErrno(int err, std::string_view path);

}  // namespace zempral
