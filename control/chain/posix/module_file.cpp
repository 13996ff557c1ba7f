// SPDX-License-Identifier: MIT
// Module files on POSIX: opened without waiting, read with pread, and their
// code image loaded into a sealed memory file or a private file for the
// exec.
#include "control/chain/module_file.hpp"

#if __has_include(<elf.h>)
#include <elf.h>
#endif
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/chain/posix/held_signals_note.hpp"
#include "control/chain/private_files.hpp"
#include "control/host/os_errors.hpp"
#include "control/host/posix/ignored_signals.hpp"
#include "control/keeper/keeper.hpp"
#include "terminal/posix/signals.hpp"
#include "zempral/run_time_error.hpp"

namespace zempral {

namespace {

#if defined(MFD_CLOEXEC) && !defined(MFD_EXEC)
// NOLINTNEXTLINE(readability-identifier-naming): the kernel's name, for older headers
constexpr unsigned int MFD_EXEC = 0x0010U;  // executable memory file (Linux 6.3 on)
#endif

// An executable memory file, or -errno; kernels before 6.3 know no MFD_EXEC
// and make every memory file executable.
int executableMemoryFile() {
#if defined(MFD_CLOEXEC)
  constexpr unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  int fd = ::memfd_create("zempral-module", flags | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("zempral-module", flags);
  return fd >= 0 ? fd : -errno;
#else
  return -ENOSYS;
#endif
}

// Whether a failure to make an executable memory file means that the
// system will not run one (then a private file serves), not that it ran out.
bool memoryFileRefused(int err) {
  return err == EACCES || err == EPERM || err == ENOSYS || err == EINVAL;
}

std::uint16_t errorNumberForLoadErrno(int err) noexcept {
  if (err == ENOMEM || err == ENOSPC || err == E2BIG) return errors::outOfMemory;
  return errorNumberForErrno(err);
}

// Copies with sendfile where there is one and it can, else with pread and
// write. Returns 0, 5 at an early end of the file, or the error number.
std::uint16_t copyRange(int from, int to, std::uint64_t offset, std::uint32_t length) {
  auto at = static_cast<off_t>(offset);
  std::size_t left = length;
#if defined(__linux__)
  bool useSendfile = true;
#else
  const bool useSendfile = false;
#endif
  std::vector<char> buffer;
  while (left > 0) {
    ssize_t n = 0;
#if defined(__linux__)
    if (useSendfile) {
      n = ::sendfile(to, from, &at, left);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        useSendfile = false;
        continue;
      }
    }
#endif
    if (!useSendfile) {
      buffer.resize(1U << 16);
      n = ::pread(from, buffer.data(), std::min(left, buffer.size()), at);
      if (n > 0 && ::write(to, buffer.data(), static_cast<std::size_t>(n)) != n) n = -1;
      if (n > 0) at += n;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errorNumberForLoadErrno(errno);
    if (n == 0) return errors::illegalCall;  // the file ends before its code
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

CodeImage imageInMemoryFile(int image, int file, std::uint64_t offset, std::uint32_t length) {
  std::uint16_t error = copyRange(file, image, offset, length);
#if defined(F_ADD_SEALS)
  constexpr int allSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
  if (error == 0 && ::fcntl(image, F_ADD_SEALS, allSeals) != 0) error = errors::outOfMemory;
#endif
  if (error != 0) {
    ::close(image);
    return CodeImage(error);
  }
  return {image, {}};
}

CodeImage imageInPrivateFile(int file, std::uint64_t offset, std::uint32_t length,
                             std::string_view name) {
  const private_files::Created made =
      private_files::create(name, 0500, private_files::Use::program);
  if (made.fd < 0) return CodeImage(errorNumberForLoadErrno(made.error));
  keeper::tellPrivateFile(made.path);
  std::uint16_t error = copyRange(file, made.fd, offset, length);
  // Closed before the exec: a file open for writing cannot be run. The exec
  // runs the file open here, whatever its path may lead to by then.
  if (::close(made.fd) != 0 && error == 0) error = errorNumberForLoadErrno(errno);
  const int reading = error == 0 ? made.openForReading() : -1;
  if (error == 0 && reading < 0) error = errorNumberForLoadErrno(-reading);
  CodeImage image(reading, made.path);
  if (error != 0) return CodeImage(error);  // `image` removes the file
  return image;
}

#if __has_include(<elf.h>)
// The start of a program file, where its file header and segment headers lie.
using ProgramHead = std::array<char, 4096>;

// The object `to` at `offset` of `head`; false when it does not lie there.
template <typename T>
bool takeFrom(const ProgramHead& head, std::uint64_t offset, T& to) {
  if (offset > head.size() || head.size() - offset < sizeof to) return false;
  std::memcpy(&to, head.data() + offset, sizeof to);
  return true;
}

// Whether the note segment of `size` bytes at `offset`, its entries aligned
// to `alignment`, holds the held-signals note.
bool holdsNote(int fd, std::uint64_t offset, std::uint64_t size, std::uint64_t alignment) {
  constexpr std::uint64_t largestSegment = 64U << 10U;
  if (size > largestSegment || (alignment != 4 && alignment != 8)) return false;
  std::vector<char> notes(static_cast<std::size_t>(size));  // at most 64 KB
  if (::pread(fd, notes.data(), notes.size(), static_cast<off_t>(offset)) !=
      static_cast<ssize_t>(size)) {
    return false;
  }
  const auto padded = [alignment](std::uint64_t n) {
    return (n + alignment - 1) / alignment * alignment;
  };
  constexpr std::uint64_t entryHead = 12;
  for (std::uint64_t at = 0; at + sizeof heldSignalsNote <= size;) {
    HeldSignalsNote entry;
    std::memcpy(&entry, notes.data() + static_cast<std::size_t>(at), sizeof entry);
    if (entry == heldSignalsNote) return true;
    at += entryHead + padded(entry.nameSize) + padded(entry.descriptionSize);
  }
  return false;
}

// The segment headers are taken from `head`, the notes read from `fd`.
template <typename FileHeader, typename SegmentHeader>
bool carriesNote(int fd, const ProgramHead& head) {
  FileHeader file{};
  if (!takeFrom(head, 0, file) || file.e_phentsize != sizeof(SegmentHeader)) return false;
  for (std::uint64_t i = 0; i < file.e_phnum; ++i) {
    SegmentHeader segment{};
    if (!takeFrom(head, file.e_phoff + i * sizeof segment, segment)) return false;
    if (segment.p_type == PT_NOTE &&
        holdsNote(fd, segment.p_offset, segment.p_filesz, segment.p_align)) {
      return true;
    }
  }
  return false;
}
#endif

}  // namespace

module::ReadAt readerOfDescriptor(int fd) {
  return [fd](std::uint64_t offset, std::span<std::uint8_t> into) -> long {
    for (;;) {
      const ssize_t n = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -errno;
    }
  };
}

std::optional<std::uint64_t> fileSizeOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

namespace {
std::int64_t nanosOf(const timespec& time) {
  constexpr std::int64_t nanosPerSecond = 1'000'000'000;
  return static_cast<std::int64_t>(time.tv_sec) * nanosPerSecond + time.tv_nsec;
}
}  // namespace

std::optional<FileIdentity> identityOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
      static_cast<std::uint64_t>(info.st_size), nanosOf(info.st_mtim), nanosOf(info.st_ctim)};
}

bool handOversCanBePrepared() noexcept {
  return true;
}

std::uint64_t hostAvailableMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) *
                                                         static_cast<std::uint64_t>(pageSize)
                                                   : UINT64_MAX;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    memory = std::min<std::uint64_t>(memory, limit.rlim_cur);
  }
  return memory;
}

CodeImage::~CodeImage() {
  if (fd_ >= 0) ::close(fd_);
  if (!path_.empty()) private_files::remove(path_);
}

CodeImage loadCodeImage(int file, std::uint64_t offset, std::uint32_t length,
                        std::string_view name) {
  // Past the file size limit a write fails with EFBIG instead of a signal.
  const IgnoredSignals fileSizeLimit{SIGXFSZ};
  if (private_files::memoryFilesInThisBuild()) {
    const int image = executableMemoryFile();
    if (image >= 0) return imageInMemoryFile(image, file, offset, length);
    if (!memoryFileRefused(-image)) return CodeImage(errorNumberForLoadErrno(-image));
  }
  return imageInPrivateFile(file, offset, length, name);
}

bool awaitsHeldSignals(const CodeImage& image) {
#if __has_include(<elf.h>)
  // One read for the headers: a program's lie at its start.
  ProgramHead head{};
  if (image.fd() < 0 || ::pread(image.fd(), head.data(), head.size(), 0) < EI_NIDENT) return false;
  const auto elfClass = static_cast<unsigned char>(head[EI_CLASS]);
  if (elfClass == ELFCLASS64) return carriesNote<Elf64_Ehdr, Elf64_Phdr>(image.fd(), head);
  if (elfClass == ELFCLASS32) return carriesNote<Elf32_Ehdr, Elf32_Phdr>(image.fd(), head);
#else
  (void)image;
#endif
  return false;
}

std::optional<CodeImage> imageToRetry(const CodeImage& image, std::uint32_t length, int failure,
                                      std::string_view name) {
  if (!image.path().empty() || (failure != -EACCES && failure != -EPERM)) return std::nullopt;
  const IgnoredSignals fileSizeLimit{SIGXFSZ};
  return imageInPrivateFile(image.fd(), 0, length, name);
}

std::uint16_t errorNumberForExecFailure(int failure) noexcept {
  switch (-failure) {
    case ENOEXEC:
    case EINVAL:
    case ELIBBAD:
    case ENOENT:  // the program's interpreter or loader is missing
    case ENOTDIR:
    case EISDIR:
      return errors::notAModule;
    default:
      return errorNumberForLoadErrno(-failure);
  }
}

int openModuleFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // A socket cannot be opened at all; it is refused like the other kinds.
    return errno == ENXIO && notARegularFile(path) ? -EACCES : -errno;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    return -err;
  }
  if (S_ISREG(info.st_mode)) return fd;
  ::close(fd);
  return S_ISDIR(info.st_mode) ? -EISDIR : -EACCES;
}

std::optional<std::string> notARegularFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  return "no regular file";
}

}  // namespace zempral
