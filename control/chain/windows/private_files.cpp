// SPDX-License-Identifier: MIT
// Private files on Windows: each in a new directory "zempral-OWNER-..." of
// the user's own temporary folder (private_folders.hpp), created
// exclusively with a DACL for the user alone and checked once made (on a
// volume that keeps ACLs; FAT keeps none, for nobody). A program that runs
// cannot be removed there, so the keeper removes each module's file once
// the module has ended, and a later run what an ended one left.
#include "control/chain/private_files.hpp"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/chain/private_file_names.hpp"
#include "control/chain/windows/private_folders.hpp"
#include "control/host/windows/handles.hpp"
#include "control/keeper/keeper.hpp"
#include "control/keeper/windows/keeper.hpp"
#include "terminal/windows/wide_text.hpp"

namespace zempral::private_files {

namespace {

constexpr int namingTries = 100;
constexpr std::string_view separators = "/\\";

std::string lastRefusal;

std::string temporaryFolder() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return ".\\";
  return windows::narrow({folder.data(), length});
}

// The user this process runs as; its SID lives as long as `buffer`.
PSID userOf(std::vector<char>& buffer) {
  HANDLE opened = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened) == FALSE) return nullptr;
  const windows::OwnedHandle token(opened);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  buffer.resize(size);
  if (size == 0 ||
      ::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) == FALSE) {
    return nullptr;
  }
  return reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
}

// The security descriptor for a new private folder; freed with LocalFree.
PSECURITY_DESCRIPTOR privateDescriptor(PSID user) {
  LPWSTR sid = nullptr;
  if (::ConvertSidToStringSidW(user, &sid) == FALSE) return nullptr;
  const std::wstring sddl = privateFolderSddl(sid);
  ::LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr) == FALSE) {
    return nullptr;
  }
  return descriptor;
}

// Whether the volume of `directory` keeps ACLs: where it does not (FAT),
// nobody's rights are kept apart, and there is no DACL to check.
bool keepsAcls(const std::wstring& directory) {
  std::array<wchar_t, MAX_PATH + 1> volume{};
  DWORD flags = 0;
  return ::GetVolumePathNameW(directory.c_str(), volume.data(),
                              static_cast<DWORD>(volume.size())) == FALSE ||
         ::GetVolumeInformationW(volume.data(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ==
             FALSE ||
         (flags & FILE_PERSISTENT_ACLS) != 0;
}

// Whether the folder at `directory` is a plain folder private to `user`.
bool isPrivateFolder(const std::string& directory, PSID user) {
  const windows::OwnedHandle folder(::CreateFileW(
      windows::wide(directory).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!folder || ::GetFileInformationByHandle(folder.get(), &information) == FALSE ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  if (!keepsAcls(windows::wide(directory))) return true;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool isPrivate = isPrivateToUser(owner, dacl, user);
  ::LocalFree(descriptor);
  return isPrivate;
}

// The process that owns the folders this process makes: the keeper of the
// run, which outlives every module of it, or without one this process,
// which then waits for the modules it hands over to.
Owner folderOwner() {
  if (keeper::channel() >= 0) {
    if (const char* value = std::getenv(keeper::processVariable)) {
      const auto id = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
      if (const auto started = startOfProcess(id)) return {id, *started};
    }
  }
  const DWORD self = ::GetCurrentProcessId();
  return {self, startOfProcess(self).value_or(0)};
}

// A new directory of this run's own, private to its user; empty when none
// could be made.
std::string newDirectory(DWORD& error) {
  std::vector<char> userBuffer;
  PSID user = userOf(userBuffer);
  PSECURITY_DESCRIPTOR descriptor = user != nullptr ? privateDescriptor(user) : nullptr;
  if (descriptor == nullptr) {
    error = ::GetLastError();
    return {};
  }
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  const std::string base =
      temporaryFolder() + std::string(directoryPrefix) + ownerMark(folderOwner()) + "-";
  ULONGLONG seed = ::GetTickCount64() ^ (static_cast<ULONGLONG>(::GetCurrentProcessId()) << 32U);
  std::string made;
  for (int i = 0; i < namingTries && made.empty(); ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%08lx", static_cast<unsigned long>(seed >> 32U));
    const std::string directory = base + digits.data();
    if (::CreateDirectoryW(windows::wide(directory).c_str(), &security) != FALSE) {
      made = directory;
    } else if ((error = ::GetLastError()) != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  ::LocalFree(descriptor);
  lastRefusal.clear();
  if (!made.empty() && !isPrivateFolder(made, user)) {
    ::RemoveDirectoryW(windows::wide(made).c_str());
    error = ERROR_ACCESS_DENIED;
    lastRefusal = made + " is open to other users";
    made.clear();
  }
  return made;
}

bool isOurDirectory(std::string_view directory) {
  const auto cut = directory.find_last_of(separators);
  return namesPrivateDirectory(directory, separators) &&
         directory.substr(0, cut + 1) == temporaryFolder();
}

}  // namespace

bool memoryFilesInThisBuild() noexcept {
  return false;
}

Created::~Created() = default;

int Created::openForReading() const {
  return -ENOSYS;  // the hand-over starts the file by its path
}

const std::string& refusal() noexcept {
  return lastRefusal;
}

Created create(std::string_view name, mode_t /*mode*/, Use /*use*/) {
  Created made;
  DWORD error = 0;
  const std::string directory = newDirectory(error);
  if (directory.empty()) {
    made.error = static_cast<int>(error);
    return made;
  }
  made.path = directory + "\\" + fileNameOf(name, "/\\:");
  HANDLE file = ::CreateFileW(windows::wide(made.path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    made.fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (made.fd >= 0) return made;
    ::CloseHandle(file);
  }
  made.error = static_cast<int>(::GetLastError());
  ::DeleteFileW(windows::wide(made.path).c_str());
  ::RemoveDirectoryW(windows::wide(directory).c_str());
  made.path.clear();
  return made;
}

void remove(const std::string& path) noexcept {
  try {
    const std::string directory(parentOf(path, separators));
    if (!isOurDirectory(directory)) return;
    ::DeleteFileW(windows::wide(path).c_str());
    ::RemoveDirectoryW(windows::wide(directory).c_str());
  } catch (...) {
    // Out of memory for the path: the keeper's last sweep gets another try.
  }
}

}  // namespace zempral::private_files
