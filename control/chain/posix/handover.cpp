// SPDX-License-Identifier: MIT
// The process state's way across exec on POSIX: a sealed memory file, or
// an unlinked private file, inherited by the next module.
#include "control/chain/handover.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "control/chain/private_files.hpp"
#include "terminal/posix/write_all.hpp"

namespace zempral {

namespace {

constexpr mode_t stateFileMode = 0400;
constexpr std::size_t maxStateBytes = 2U << 20;

std::optional<int> descriptorNamed(std::string_view value) {
  int fd = -1;
  const auto* end = value.data() + value.size();
  const auto [rest, failure] = std::from_chars(value.data(), end, fd);
  if (failure != std::errc{} || rest != end || fd <= STDERR_FILENO) return std::nullopt;
  return fd;
}

bool writeAll(int fd, std::string_view bytes) {
  return posix::writeAll(fd, bytes, posix::neverWait) == 0;
}

bool isSealedMemoryFile(int fd) {
#if defined(F_GET_SEALS)
  constexpr int needed = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
  const int seals = ::fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & needed) == needed;
#else
  (void)fd;
  return false;
#endif
}

// A read-only private file of this user, mode 0400, that no name reaches
// any more: the state as written where memory files cannot serve.
bool isUnlinkedPrivateFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 0 &&
         info.st_uid == ::geteuid() && (info.st_mode & 07777) == stateFileMode &&
         (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY;
}

// A memory file for the state made ahead, with its memory already there;
// -1 for none.
int preparedMemoryFile = -1;

#if defined(MFD_CLOEXEC)
// A new, empty memory file for the state, closed on exec, that can be sealed.
int newStateMemoryFile() {
  return ::memfd_create("zempral-handover", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}
#endif

// The state in a memory file, sealed against any change: the one made
// ahead, if any, else a new one.
int stateInMemoryFile(std::string_view bytes) {
#if defined(MFD_CLOEXEC)
  const int fd =
      preparedMemoryFile >= 0 ? std::exchange(preparedMemoryFile, -1) : newStateMemoryFile();
  if (fd < 0) return -errno;
  constexpr int seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
  if (!writeAll(fd, bytes) || ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, seals) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    ::close(fd);
    return -err;
  }
  return fd;
#else
  (void)bytes;
  return -ENOSYS;
#endif
}

// The state in a private file that is removed before the descriptor is
// handed on, so that nothing of it is left on any path.
int stateInPrivateFile(std::string_view bytes) {
  private_files::Created made = private_files::create("handover", stateFileMode);
  if (made.fd < 0) return -made.error;
  const bool written = writeAll(made.fd, bytes);
  const int err = errno;
  ::close(made.fd);
  const int fd = written ? ::open(made.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  const int openErr = errno;
  private_files::remove(made.path);
  if (!written) return -err;
  return fd >= 0 ? fd : -openErr;
}

std::optional<std::string> readWhole(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0 ||
      static_cast<std::size_t>(info.st_size) > maxStateBytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

// The terminal of this process's input: device and inode, 0 and 0 for none.
std::pair<std::uint64_t, std::uint64_t> terminalOfInput() {
  struct stat info {};
  if (::isatty(STDIN_FILENO) == 0 || ::fstat(STDIN_FILENO, &info) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(info.st_rdev), static_cast<std::uint64_t>(info.st_ino)};
}

// Whether the parent process holds a descriptor of the pipe that `channel`
// writes into; where the system does not tell, the parent's id must do.
bool parentReads(int channel) {
  struct stat info {};
  if (::fstat(channel, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  const std::string folder = "/proc/" + std::to_string(::getppid()) + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(folder.c_str()), ::closedir);
  if (!entries) return ::access("/proc/self/fd", F_OK) != 0;
  const std::string pipe = "pipe:[" + std::to_string(info.st_ino) + "]";
  std::array<char, 64> target{};
  while (const dirent* entry = ::readdir(entries.get())) {
    const std::string link = folder + "/" + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == pipe) return true;
  }
  return false;
}

bool boundToThisRun(const ProcessState& state) {
  if (terminalOfInput() != std::pair{state.terminalDevice, state.terminalInode}) return false;
  if (state.keeper < 0) return state.keeperProcess == 0;
  return state.keeperProcess == static_cast<std::uint32_t>(::getppid()) &&
         parentReads(state.keeper);
}

}  // namespace

void bindToThisRun(ProcessState& state) {
  std::tie(state.terminalDevice, state.terminalInode) = terminalOfInput();
  state.keeperProcess = state.keeper >= 0 ? static_cast<std::uint32_t>(::getppid()) : 0;
}

std::optional<ProcessState> takeInheritedState() {
  const char* value = std::getenv(handOverVariable);
  if (value == nullptr) return std::nullopt;
  const auto fd = descriptorNamed(value);
  ::unsetenv(handOverVariable);
  if (!fd || !(isSealedMemoryFile(*fd) || isUnlinkedPrivateFile(*fd))) return std::nullopt;
  const auto bytes = readWhole(*fd);
  ::close(*fd);
  if (!bytes) return std::nullopt;
  auto state = decodeProcessState(*bytes);
  if (state && !boundToThisRun(*state)) state.reset();
  // The private file this module was started from has served.
  if (state && !state->imageFile.empty()) private_files::remove(state->imageFile);
  return state;
}

void prepareStateDescriptor() noexcept {
#if defined(MFD_CLOEXEC) && defined(__linux__)
  forgetPreparedStateDescriptor();
  if (!private_files::memoryFilesInThisBuild()) return;
  // Room for the usual state (the screen twice and the terminal's lines).
  constexpr off_t usualStateBytes = 16 << 10;
  const int fd = newStateMemoryFile();
  if (fd < 0) return;
  if (::fallocate(fd, 0, 0, usualStateBytes) != 0) {
    ::close(fd);
    return;
  }
  preparedMemoryFile = fd;
#endif
}

void forgetPreparedStateDescriptor() noexcept {
  if (preparedMemoryFile >= 0) ::close(std::exchange(preparedMemoryFile, -1));
}

int stateDescriptor(std::string_view bytes) {
  if (private_files::memoryFilesInThisBuild()) {
    const int fd = stateInMemoryFile(bytes);
    if (fd >= 0 || fd == -EMFILE || fd == -ENFILE || fd == -ENOMEM) return fd;
  }
  return stateInPrivateFile(bytes);
}

}  // namespace zempral
