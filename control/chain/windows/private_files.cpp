// SPDX-License-Identifier: MIT
// Private files on Windows: each in a new directory "zempral-..." of the
// user's own temporary folder, created exclusively. A program that runs
// cannot be removed there, so the keeper removes each module's file once
// the module has ended.
#include "control/chain/private_files.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "control/chain/private_file_names.hpp"
#include "control/host/windows/handles.hpp"

namespace zempral::private_files {

namespace {

constexpr int namingTries = 100;
constexpr std::string_view separators = "/\\";

std::string temporaryFolder() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return ".\\";
  return windows::narrow({folder.data(), length});
}

// A new directory of this run's own; empty when none could be made.
std::string newDirectory(DWORD& error) {
  const std::string base = temporaryFolder() + std::string(directoryPrefix);
  ULONGLONG seed = ::GetTickCount64() ^ (static_cast<ULONGLONG>(::GetCurrentProcessId()) << 32U);
  for (int i = 0; i < namingTries; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    std::array<char, 17> digits{};
    std::snprintf(digits.data(), digits.size(), "%08lx", static_cast<unsigned long>(seed >> 32U));
    std::string directory = base + digits.data();
    if (::CreateDirectoryW(windows::wide(directory).c_str(), nullptr) != FALSE) return directory;
    error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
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
  static const std::string none;
  return none;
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
