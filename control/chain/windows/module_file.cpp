// SPDX-License-Identifier: MIT
// Module files on Windows, read through C runtime descriptors over Windows
// handles; errors are Windows error codes. There is no exec: the module's
// code image always goes into a private file, which the process host
// starts as the next module.
#include "control/chain/module_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "control/chain/private_files.hpp"
#include "control/host/windows/handles.hpp"
#include "control/host/windows_errors.hpp"
#include "control/keeper/keeper.hpp"
#include "terminal/windows/wide_text.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral {

namespace {

constexpr DWORD copyChunk = 1U << 16;

HANDLE handleOf(int fd) {
  // The C runtime gives a descriptor's handle as a number.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

std::uint16_t errorNumberForLoad(DWORD code) {
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return errors::outOfMemory;
  return windows_error::errorNumberFor(code);
}

// Reads up to `length` bytes at `offset`: the number read, or -1 with the
// error code in `error`.
long readAt(HANDLE file, std::uint64_t offset, void* into, DWORD length, DWORD& error) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32U);
  DWORD got = 0;
  if (::ReadFile(file, into, length, &got, &at) != FALSE) return static_cast<long>(got);
  error = ::GetLastError();
  return error == ERROR_HANDLE_EOF ? 0 : -1;
}

// Copies; 0, 5 at an early end of the file, or the error number.
std::uint16_t copyRange(HANDLE from, HANDLE to, std::uint64_t offset, std::uint32_t length) {
  std::vector<char> buffer(copyChunk);
  std::uint32_t left = length;
  while (left > 0) {
    DWORD error = 0;
    const DWORD wanted = left < copyChunk ? left : copyChunk;
    const long got = readAt(from, offset, buffer.data(), wanted, error);
    if (got < 0) return errorNumberForLoad(error);
    if (got == 0) return errors::illegalCall;  // the file ends before its code
    DWORD written = 0;
    if (::WriteFile(to, buffer.data(), static_cast<DWORD>(got), &written, nullptr) == FALSE ||
        written != static_cast<DWORD>(got)) {
      return errorNumberForLoad(::GetLastError());
    }
    offset += static_cast<std::uint64_t>(got);
    left -= static_cast<std::uint32_t>(got);
  }
  return 0;
}

}  // namespace

int openModuleFile(const std::string& path) {
  // Shared for reading only: nobody rewrites the module while it is read.
  HANDLE file = ::CreateFileW(windows::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -static_cast<int>(::GetLastError());
  // Only a file on a disk is a module file: a device (CON, NUL, COM1) or
  // a pipe is refused like a directory is.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return -static_cast<int>(ERROR_ACCESS_DENIED);
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(file);
    return -static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

std::optional<std::string> notARegularFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(windows::wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
  return std::nullopt;
}

module::ReadAt readerOfDescriptor(int fd) {
  return [file = handleOf(fd)](std::uint64_t offset, std::span<std::uint8_t> into) -> long {
    DWORD error = 0;
    const long got = readAt(file, offset, into.data(), static_cast<DWORD>(into.size()), error);
    return got >= 0 ? got : -EIO;
  };
}

std::optional<std::uint64_t> fileSizeOf(int fd) {
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handleOf(fd), &size) == FALSE) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<FileIdentity> identityOf(int fd) {
  const auto size = fileSizeOf(fd);
  if (!size) return std::nullopt;
  FileIdentity identity;
  identity.size = *size;
  return identity;
}

// A hand-over here starts a new process, whose own start dwarfs the copy;
// the image is loaded at the hand-over only.
bool handOversCanBePrepared() noexcept {
  return false;
}

std::uint64_t hostAvailableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (::GlobalMemoryStatusEx(&status) == FALSE) return UINT64_MAX;
  return status.ullTotalPhys < status.ullTotalVirtual ? status.ullTotalPhys
                                                      : status.ullTotalVirtual;
}

CodeImage::~CodeImage() {
  if (fd_ >= 0) ::_close(fd_);
  if (!path_.empty()) private_files::remove(path_);
}

CodeImage loadCodeImage(int file, std::uint64_t offset, std::uint32_t length,
                        std::string_view name) {
  private_files::Created made = private_files::create(name, 0500);
  if (made.fd < 0) return CodeImage(errorNumberForLoad(static_cast<DWORD>(made.error)));
  keeper::tellPrivateFile(made.path);
  std::uint16_t error = copyRange(handleOf(file), handleOf(made.fd), offset, length);
  // Closed before the start: a file open for writing cannot be run.
  if (::_close(made.fd) != 0 && error == 0) error = errors::systemFailure;
  CodeImage image(-1, made.path);
  if (error != 0) return CodeImage(error);  // `image` removes the file
  return image;
}

bool awaitsHeldSignals(const CodeImage& /*image*/) {
  return false;  // a new process, not an exec: no signal mask crosses
}

std::optional<CodeImage> imageToRetry(const CodeImage& /*image*/, std::uint32_t /*length*/,
                                      int /*failure*/, std::string_view /*name*/) {
  return std::nullopt;  // every image is a private file already
}

std::uint16_t errorNumberForExecFailure(int failure) noexcept {
  switch (static_cast<DWORD>(-failure)) {
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_EXE_SIGNATURE:
    case ERROR_EXE_MARKED_INVALID:
    case ERROR_BAD_FORMAT:
      return errors::notAModule;
    default:
      return errorNumberForLoad(static_cast<DWORD>(-failure));
  }
}

}  // namespace zempral
