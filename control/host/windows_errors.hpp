// SPDX-License-Identifier: MIT
// Windows system error codes as run-time error numbers, through the same
// tables as the DOS codes they grew out of. Codes 1 to 18 are the DOS
// function error codes themselves; 19 to 34 are the DOS critical device
// error codes 0 to 15 moved up by 19. The later codes that mean the same
// failures (a sharing violation, an invalid name, memory or handles
// running out, ...) stand for their DOS code; the rest give 51.
//
// Nothing here calls Windows: the codes are plain numbers, so the table is
// the same, and tested, on every host.
#pragma once

#include <cstdint>
#include <optional>

namespace zempral::windows_error {

// The Windows error codes this table names, by their documented values.
inline constexpr std::uint32_t fileNotFound = 2;
inline constexpr std::uint32_t pathNotFound = 3;
inline constexpr std::uint32_t tooManyOpenFiles = 4;
inline constexpr std::uint32_t accessDenied = 5;
inline constexpr std::uint32_t invalidHandle = 6;
inline constexpr std::uint32_t notEnoughMemory = 8;
inline constexpr std::uint32_t outOfMemory = 14;
inline constexpr std::uint32_t noMoreFiles = 18;
inline constexpr std::uint32_t writeProtect = 19;  // first device error
inline constexpr std::uint32_t sharingViolation = 32;
inline constexpr std::uint32_t lockViolation = 33;
inline constexpr std::uint32_t lastDeviceError = 34;  // wrong disk
inline constexpr std::uint32_t badNetPath = 53;
inline constexpr std::uint32_t fileExists = 80;
inline constexpr std::uint32_t invalidName = 123;
inline constexpr std::uint32_t badPathName = 161;
inline constexpr std::uint32_t alreadyExists = 183;
inline constexpr std::uint32_t badExeFormat = 193;
inline constexpr std::uint32_t nameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr std::uint32_t notADirectory = 267;
inline constexpr std::uint32_t noSystemResources = 1450;
inline constexpr std::uint32_t commitmentLimit = 1455;
inline constexpr std::uint32_t cantAccessFile = 1920;

// The DOS function error code that Windows error `code` stands for, if any
// (device errors stand for a critical code instead).
[[nodiscard]] std::optional<std::uint16_t> dosCodeFor(std::uint32_t code) noexcept;

// The DOS critical device error code that Windows error `code` stands for:
// `code` - 19 for the codes 19 to 34.
[[nodiscard]] std::optional<std::uint8_t> criticalCodeFor(std::uint32_t code) noexcept;

// The run-time error for Windows error `code`: a device error by the
// critical table, else by the function error table; 51 for any other code.
[[nodiscard]] std::uint16_t errorNumberFor(std::uint32_t code) noexcept;

}  // namespace zempral::windows_error
