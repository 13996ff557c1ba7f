// SPDX-License-Identifier: MIT
#include "control/chain/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "control/chain/private_file_names.hpp"

namespace zempral::private_files {

namespace {

constexpr mode_t directoryMode = 0700;
constexpr mode_t writableByOthers = S_IWGRP | S_IWOTH;
constexpr int namingTries = 100;
constexpr std::string_view separator = "/";

std::string lastRefusal;

// What keeps the directory open in `base` from holding private directories:
// nullptr when nothing does. Another user who owns the base, or may write
// in it when it is not sticky, could rename the private directory and put
// one of theirs in its place; on a file system mounted noexec no program
// can run.
const char* flawOfBase(int base, Use use) {
  struct stat info {};
  if (::fstat(base, &info) != 0 || !S_ISDIR(info.st_mode)) return "no directory";
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return "owned by another user";
  if ((info.st_mode & writableByOthers) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return "writable by others";
  }
  if (::faccessat(base, ".", W_OK | X_OK, AT_EACCESS) != 0) return "not writable";
  struct statvfs system {};
  if (use == Use::program && ::fstatvfs(base, &system) == 0 && (system.f_flag & ST_NOEXEC) != 0) {
    return "mounted noexec";
  }
  return nullptr;
}

// The bases to try, in order, each once.
std::vector<std::string> candidateBases() {
  std::vector<std::string> bases;
  const auto add = [&bases](const char* base) {
    if (base != nullptr && base[0] == '/' &&
        std::find(bases.begin(), bases.end(), base) == bases.end()) {
      bases.emplace_back(base);
    }
  };
  add(std::getenv("XDG_RUNTIME_DIR"));
  add(std::getenv("TMPDIR"));
  add("/tmp");
  return bases;
}

// The first base that can hold private directories, open; -1 for none,
// with lastRefusal saying why each one tried could not.
int openBase(Use use, std::string& path) {
  lastRefusal.clear();
  for (const std::string& base : candidateBases()) {
    const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* flaw = fd < 0 ? "cannot be opened" : flawOfBase(fd, use);
    if (flaw == nullptr) {
      path = base;
      lastRefusal.clear();
      return fd;
    }
    if (fd >= 0) ::close(fd);
    lastRefusal += (lastRefusal.empty() ? "" : ", ") + base + " " + flaw;
  }
  return -1;
}

// A new directory of mode 0700 in `base`, with a name no one can guess:
// its name, or empty with errno set.
std::string newDirectoryIn(int base) {
  for (int i = 0; i < namingTries; ++i) {
    std::array<unsigned char, 6> random{};
    if (::getentropy(random.data(), random.size()) != 0) return {};
    std::string name(directoryPrefix);
    for (const unsigned char byte : random) {
      name += "0123456789abcdef"[byte >> 4U];
      name += "0123456789abcdef"[byte & 15U];
    }
    if (::mkdirat(base, name.c_str(), directoryMode) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

// The directory `name` in `base`, opened, when it is the one just made:
// this user's, mode 0700, no link; -1 otherwise.
int openOwnDirectory(int base, const std::string& name) {
  const int fd = ::openat(base, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
      (info.st_mode & 07777) == directoryMode) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  errno = EACCES;
  return -1;
}

// Whether `directory` is one that create() made for this user.
bool isOurDirectory(const std::string& directory) {
  if (!namesPrivateDirectory(directory, separator)) return false;
  struct stat info {};
  return ::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid() && (info.st_mode & 07777) == directoryMode;
}

}  // namespace

bool memoryFilesInThisBuild() noexcept {
#if defined(ZEMPRAL_PRIVATE_FILE_EXEC) || !defined(__linux__)
  return false;
#else
  return true;
#endif
}

Created::~Created() {
  if (directory >= 0) ::close(directory);
}

int Created::openForReading() const {
  const std::string file = fileNameOf(path, separator);
  const int reading = ::openat(directory, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return reading >= 0 ? reading : -errno;
}

Created create(std::string_view name, mode_t mode, Use use) {
  Created made;
  std::string basePath;
  const int base = openBase(use, basePath);
  if (base < 0) {
    made.error = EACCES;
    return made;
  }
  const std::string directory = newDirectoryIn(base);
  made.directory = directory.empty() ? -1 : openOwnDirectory(base, directory);
  if (made.directory < 0) {
    made.error = errno;
    if (!directory.empty()) ::unlinkat(base, directory.c_str(), AT_REMOVEDIR);
    ::close(base);
    return made;
  }
  const std::string file = fileNameOf(name, "/\\");
  made.fd = ::openat(made.directory, file.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (made.fd < 0) {
    made.error = errno;
    ::unlinkat(base, directory.c_str(), AT_REMOVEDIR);
  } else {
    made.path = basePath + "/" + directory + "/" + file;
  }
  ::close(base);
  return made;
}

const std::string& refusal() noexcept {
  return lastRefusal;
}

void remove(const std::string& path) noexcept {
  try {
    const std::string directory(parentOf(path, separator));
    if (!isOurDirectory(directory)) return;
    ::unlink(path.c_str());
    ::rmdir(directory.c_str());
  } catch (...) {
    // Out of memory for the path: the keeper's last sweep gets another try.
  }
}

}  // namespace zempral::private_files
