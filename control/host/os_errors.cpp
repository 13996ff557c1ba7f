// SPDX-License-Identifier: MIT
#include "control/host/os_errors.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>

#include "zempral/run_time_error.hpp"

namespace zempral {

namespace {

// Turns an errno into a run-time error number in two steps: a table gives the DOS code it stands
// for, and a switch gives the number for that code. Device errors and function errors have a table
// and a switch each, since the same code value means different things in the two sets: 2 is a
// missing file in one and a drive not ready in the other. errorNumberForErrno joins the steps, and
// errorNumberForPathErrno first settles the case of a missing directory.
struct ErrnoCode {
  int err;
  std::uint16_t code;
};

// Host errors that stand for a DOS function error.
const std::array dosCodes{
    ErrnoCode{ENOENT, dos::fileNotFound},
    ErrnoCode{ENOTDIR, dos::pathNotFound},
    ErrnoCode{ENAMETOOLONG, dos::pathNotFound},
    ErrnoCode{ELOOP, dos::pathNotFound},
    ErrnoCode{EMFILE, dos::tooManyOpenFiles},
    ErrnoCode{ENFILE, dos::tooManyOpenFiles},
    ErrnoCode{EACCES, dos::accessDenied},
    ErrnoCode{EPERM, dos::accessDenied},
    ErrnoCode{EISDIR, dos::accessDenied},
    ErrnoCode{ETXTBSY, dos::accessDenied},
    ErrnoCode{EBADF, dos::invalidHandle},
    ErrnoCode{ENOMEM, dos::insufficientMemory},
    ErrnoCode{E2BIG, dos::badEnvironment},
    ErrnoCode{ENOEXEC, dos::badFormat},
    ErrnoCode{EBUSY, dos::currentDirectory},
    ErrnoCode{EXDEV, dos::notSameDevice},
    ErrnoCode{EEXIST, dos::fileExists},
    ErrnoCode{ENOSPC, dos::diskFull},
    ErrnoCode{EFBIG, dos::diskFull},  // past the file size limit
};

// Host errors that stand for a device error.
const std::array criticalCodes{
    ErrnoCode{EROFS, critical::writeProtected},     ErrnoCode{ENODEV, critical::unknownUnit},
    ErrnoCode{ENXIO, critical::driveNotReady},      ErrnoCode{EIO, critical::generalFailure},
#ifdef ENOMEDIUM
    ErrnoCode{ENOMEDIUM, critical::driveNotReady},
#endif
#ifdef EMEDIUMTYPE
    ErrnoCode{EMEDIUMTYPE, critical::unknownMedia},
#endif
};

// A template because the two arrays differ in length, and the device table's length also depends
// on which errno names the platform defines. The first matching entry wins.
template <typename Table>
std::optional<std::uint16_t> lookUp(const Table& table, int err) noexcept {
  for (const auto& entry : table) {
    if (entry.err == err) return entry.code;
  }
  return std::nullopt;
}

// stat follows symbolic links, so a link to a directory counts as one. A stat that fails for
// whatever reason counts as no directory.
bool isDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::uint16_t errorNumberForDosCode(std::uint16_t code) noexcept {
  switch (code) {
    case dos::fileNotFound:
    case dos::invalidDrive:
    case dos::noMoreFiles:
      return errors::fileNotFound;
    case dos::pathNotFound:
      return errors::pathNotFound;
    case dos::tooManyOpenFiles:
      return errors::tooManyFiles;
    case dos::accessDenied:
    case dos::currentDirectory:
      return errors::accessDenied;
    case dos::insufficientMemory:
      return errors::outOfMemory;
    case dos::notSameDevice:
      return errors::renameAcrossDrives;
    // Several codes from the table end here as well: ENOSPC becomes 39 and then 51, the same
    // number as an errno without an entry.
    default:
      return errors::systemFailure;
  }
}

std::uint16_t errorNumberForCriticalCode(std::uint8_t code) noexcept {
  switch (code) {
    case 0:
      return errors::writeProtected;
    case 1:
    case 12:
      return errors::deviceIoError;
    case 2:
      return errors::driveNotReady;
    case 4:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
      return errors::mediaError;
    case 9:
      return errors::outOfPaper;
    default:
      return errors::systemFailure;
  }
}

std::optional<std::uint16_t> dosCodeForErrno(int err) noexcept {
  return lookUp(dosCodes, err);
}

std::optional<std::uint8_t> criticalCodeForErrno(int err) noexcept {
  const auto code = lookUp(criticalCodes, err);
  if (!code) return std::nullopt;
  // The narrowing loses nothing: the entries of this table come from 8-bit constants and are only
  // widened to share ErrnoCode.
  return static_cast<std::uint8_t>(*code);
}

std::uint16_t errorNumberForErrno(int err) noexcept {
  // The optional has to be tested, not the code in it: EROFS gives code 0, a valid device code
  // that leads to 70.
  if (const auto device = criticalCodeForErrno(err)) return errorNumberForCriticalCode(*device);
  if (const auto code = dosCodeForErrno(err)) return errorNumberForDosCode(*code);
  return errors::systemFailure;
}

std::uint16_t errorNumberForPathErrno(int err, std::string_view path) {
  const auto slash = path.rfind('/');
  // A name without a slash has no directory part to check and goes straight to the tables. Other
  // errnos skip the check too; ENOTDIR already gives 76 there.
  if (err == ENOENT && slash != std::string_view::npos) {
    // The slash is cut off except when it is the first character: "/a/b.exe" gives "/a", while
    // "/b.exe" gives "/". An empty string there would fail the stat and wrongly turn 53 into 76.
    const std::string directory(path.substr(0, slash == 0 ? 1 : slash));
    if (!isDirectory(directory)) return errors::pathNotFound;
  }
  return errorNumberForErrno(err);
}

}  // namespace zempral
