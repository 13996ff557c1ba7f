// SPDX-License-Identifier: MIT
#include "control/host/windows_errors.hpp"

#include <array>

#include "control/host/os_errors.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral::windows_error {

namespace {

// Maps a Windows error code to a run-time error number by way of DOS codes. errorNumberFor asks
// criticalCodeFor first, then dosCodeFor, and passes the code it gets to the matching DOS table.
// An empty optional means the code has no counterpart in that group; when both are empty, the
// result is systemFailure.
struct Meaning {
  std::uint32_t code;
  std::uint16_t dosCode;
};

// Windows codes after the DOS range that name a DOS failure again.
constexpr std::array laterCodes{
    Meaning{sharingViolation, dos::accessDenied},
    Meaning{lockViolation, dos::accessDenied},
    Meaning{cantAccessFile, dos::accessDenied},
    Meaning{badNetPath, dos::pathNotFound},
    Meaning{invalidName, dos::pathNotFound},
    Meaning{badPathName, dos::pathNotFound},
    Meaning{nameTooLong, dos::pathNotFound},
    Meaning{notADirectory, dos::pathNotFound},
    Meaning{outOfMemory, dos::insufficientMemory},
    Meaning{noSystemResources, dos::insufficientMemory},
    Meaning{commitmentLimit, dos::insufficientMemory},
    Meaning{fileExists, dos::fileExists},
    Meaning{alreadyExists, dos::fileExists},
    Meaning{badExeFormat, dos::badFormat},
};

constexpr std::uint32_t lastDosCode = noMoreFiles;

}  // namespace

std::optional<std::uint16_t> dosCodeFor(std::uint32_t code) noexcept {
  // Searched before the plain range: outOfMemory is 14, within 1 to 18, and would otherwise pass
  // as DOS code 14.
  for (const Meaning& later : laterCodes) {
    if (later.code == code) return later.dosCode;
  }
  if (code >= 1 && code <= lastDosCode) return static_cast<std::uint16_t>(code);
  return std::nullopt;
}

std::optional<std::uint8_t> criticalCodeFor(std::uint32_t code) noexcept {
  // 32 and 33 lie inside the device range and would give 13 and 14; returning nothing sends them
  // on to laterCodes, as accessDenied.
  if (code == sharingViolation || code == lockViolation) return std::nullopt;
  // The lower bound also keeps the unsigned subtraction from wrapping; 21 gives 2 and 34 gives 15.
  if (code < writeProtect || code > lastDeviceError) return std::nullopt;
  return static_cast<std::uint8_t>(code - writeProtect);
}

std::uint16_t errorNumberFor(std::uint32_t code) noexcept {
  if (const auto device = criticalCodeFor(code)) return errorNumberForCriticalCode(*device);
  if (const auto dosCode = dosCodeFor(code)) return errorNumberForDosCode(*dosCode);
  return errors::systemFailure;
}

}  // namespace zempral::windows_error
