// The exec part of the POSIX process host, and the loading of a module's
// code image that comes before it.
#include "control/posix_chain.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "control/handover.hpp"
#include "control/os_errors.hpp"
#include "control/posix_process_host.hpp"
#include "errors/run_time_error.hpp"

extern "C" char** environ;  // NOLINT: the POSIX name of the environment

namespace zempral {

namespace {

#ifndef MFD_EXEC
// NOLINTNEXTLINE(readability-identifier-naming): the kernel's name, for older headers
constexpr unsigned int MFD_EXEC = 0x0010U;  // executable memory file (Linux 6.3 on)
#endif

constexpr int allSeals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// An executable memory file; kernels before 6.3 know no MFD_EXEC and make
// every memory file executable.
int executableMemoryFile() {
  constexpr unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
  const int fd = ::memfd_create("zempral-module", flags | MFD_EXEC);
  if (fd >= 0 || errno != EINVAL) return fd;
  return ::memfd_create("zempral-module", flags);
}

// Running out of memory (or of room in the memory file) gives 7, running out
// of descriptors 67; the rest goes by the error table.
std::uint16_t errorNumberForLoadErrno(int err) noexcept {
  if (err == ENOMEM || err == ENOSPC || err == EFBIG || err == E2BIG) return errors::outOfMemory;
  return errorNumberForErrno(err);
}

// Copies with sendfile, or with pread and write where the kernel cannot.
// Returns 0, 5 at an early end of the file, or the error number.
std::uint16_t copyRange(int from, int to, std::uint64_t offset, std::uint32_t length) {
  auto at = static_cast<off_t>(offset);
  std::size_t left = length;
  bool useSendfile = true;
  std::vector<char> buffer;
  while (left > 0) {
    ssize_t n = 0;
    if (useSendfile) {
      n = ::sendfile(to, from, &at, left);
      if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
        useSendfile = false;
        buffer.resize(1U << 16);
        continue;
      }
    } else {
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

// Signals that this module ignores stay ignored across exec; the next
// program gets them at their default action. Handled ones go back to the
// default by the exec itself. Remembers what it changed, for a failed exec.
class DefaultSignals {
 public:
  DefaultSignals() {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action {};
      if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) continue;
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      if (::sigaction(signal, &byDefault, nullptr) == 0) ignored_.push_back(signal);
    }
  }
  void restore() const {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : ignored_) ::sigaction(signal, &ignore, nullptr);
  }

 private:
  std::vector<int> ignored_;
};

// Standard descriptors back to blocking, as every program expects them.
void blockingStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
}

// Every descriptor above the standard three is closed on exec, except
// `kept`, which the next program inherits.
void closeOnExecAllBut(int kept) {
  if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (int fd = STDERR_FILENO + 1; fd < (last > 0 ? last : 1024); ++fd) {
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
  }
  ::fcntl(kept, F_SETFD, 0);
}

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

LoadedImage loadCodeImage(int file, std::uint64_t offset, std::uint32_t length) {
  const int image = executableMemoryFile();
  if (image < 0) return {-1, errorNumberForLoadErrno(errno)};
  std::uint16_t error = copyRange(file, image, offset, length);
  if (error == 0 && ::fcntl(image, F_ADD_SEALS, allSeals) != 0) error = errors::outOfMemory;
  if (error != 0) {
    ::close(image);
    return {-1, error};
  }
  return {image, 0};
}

std::uint16_t errorNumberForExecErrno(int err) noexcept {
  switch (err) {
    case ENOEXEC:
    case EINVAL:
    case ELIBBAD:
    case ENOENT:  // the program's interpreter or loader is missing
    case ENOTDIR:
    case EISDIR:
      return errors::notAModule;
    default:
      return errorNumberForLoadErrno(err);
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

int PosixProcessHost::openForReading(const std::string& path) {
  return openModuleFile(path);
}

std::uint64_t PosixProcessHost::availableMemory() const {
  return hostAvailableMemory();
}

int PosixProcessHost::execModule(int code, const std::string& name, const std::string& state) {
  const int stateFd = stateDescriptor(state);
  if (stateFd < 0) return -stateFd;
  const std::string descriptor = std::to_string(stateFd);
  if (::setenv(handOverVariable, descriptor.c_str(), 1) != 0) {
    const int err = errno;
    ::close(stateFd);
    return err;
  }
  const DefaultSignals signals;
  blockingStandardDescriptors();
  closeOnExecAllBut(stateFd);

  std::string program = name;
  std::array<char*, 2> argv{program.data(), nullptr};
  sigset_t nothing;
  sigset_t previous;
  sigemptyset(&nothing);
  ::sigprocmask(SIG_SETMASK, &nothing, &previous);
  ::fexecve(code, argv.data(), environ);

  const int err = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  signals.restore();
  ::unsetenv(handOverVariable);
  ::close(stateFd);
  return err;
}

}  // namespace zempral
