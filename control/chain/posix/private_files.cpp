#include "control/chain/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "control/chain/private_file_names.hpp"

namespace zempral::private_files {

namespace {

constexpr mode_t directoryMode = 0700;
constexpr std::string_view separator = "/";

bool usableDirectory(const char* path) {
  struct stat info {};
  return path != nullptr && path[0] == '/' && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(path, W_OK | X_OK) == 0;
}

std::string baseDirectory() {
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(variable);
    if (usableDirectory(value)) return value;
  }
  return "/tmp";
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

Created create(std::string_view name, mode_t mode) {
  Created made;
  std::string directory = baseDirectory() + "/" + std::string(directoryPrefix) + "XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) {
    made.error = errno;
    return made;
  }
  made.path = directory + "/" + fileNameOf(name, "/\\");
  made.fd = ::open(made.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (made.fd < 0) {
    made.error = errno;
    ::rmdir(directory.c_str());
    made.path.clear();
  }
  return made;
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
