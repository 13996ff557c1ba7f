// SPDX-License-Identifier: MIT
#include "control/chain/windows/private_folders.hpp"

#include <aclapi.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "control/chain/private_file_names.hpp"
#include "control/host/windows/handles.hpp"
#include "terminal/windows/wide_text.hpp"

namespace zempral::private_files {

namespace {

// The width that "%016llx" in ownerMark pads the start time to; ownerOfFolder refuses a name whose
// start time has another width, so the two must change together.
constexpr std::size_t startDigits = 16;

// Joined by shifting because FILETIME is two 32-bit halves: high 1 and low 2 give 0x100000002.
ULONGLONG ticksOf(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32U) | time.dwLowDateTime;
}

// Reads an unsigned number in `base` from the front of `text` up to `end`
// (a character, or the end of the text), and moves past both.
template <typename Number>
bool takeNumber(std::string_view& text, int base, char end, Number& number) {
  const char* last = text.data() + text.size();
  const auto [rest, failure] = std::from_chars(text.data(), last, number, base);
  // from_chars takes no blank, sign or "0x" here, and a value too large for Number is a failure,
  // so an id beyond 32 bits refuses the whole name.
  if (failure != std::errc{} || rest == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(rest - text.data()));
  // '\0' stands for the end of the text: the number must be the last thing in it.
  if (end == '\0') return text.empty();
  if (text.empty() || text.front() != end) return false;
  text.remove_prefix(1);
  return true;
}

// The rights by which a folder's entry changes what the folder holds or
// who may change it.
constexpr ACCESS_MASK changingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                       FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC |
                                       WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return ::IsWellKnownSid(sid, type) != FALSE;
}

// Serves for a folder's owner as well as for the entries of its DACL.
bool isTrusted(PSID sid, PSID user) {
  return ::EqualSid(sid, user) != FALSE || isWellKnown(sid, WinLocalSystemSid) ||
         isWellKnown(sid, WinBuiltinAdministratorsSid);
}

// Deletes only the files directly in the folder. A subfolder is not entered, and RemoveDirectoryW
// fails on a folder that is not empty, so whatever could not be deleted keeps the folder in place.
void removeFolder(const std::wstring& folder) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  // A junction or link in its place leads elsewhere: it is left alone.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
      }
    } while (::FindNextFileW(search, &found) != FALSE);
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

// The path ends in a backslash, the fallback too, so callers append a name directly. A length not
// below the buffer's size means that the path did not fit.
std::wstring temporaryFolderWide() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return L".\\";
  return {folder.data(), length};
}

}  // namespace

std::string ownerMark(const Owner& owner) {
  std::array<char, 40> mark{};
  std::snprintf(mark.data(), mark.size(), "%lu-%016llx", static_cast<unsigned long>(owner.id),
                static_cast<unsigned long long>(owner.started));
  return mark.data();
}

std::optional<Owner> ownerOfFolder(std::string_view name) {
  if (!name.starts_with(directoryPrefix)) return std::nullopt;
  name.remove_prefix(directoryPrefix.size());
  Owner owner;
  if (!takeNumber(name, 10, '-', owner.id)) return std::nullopt;
  const std::size_t afterId = name.size();
  // The difference counts the digits and the '-' after them. For "4711-01dd9a6adefcbfd0-d708a0e7",
  // 25 characters are left after the id and 8 after the start time: 17, as required. With 15
  // digits it is 16, and the name is refused.
  if (!takeNumber(name, 16, '-', owner.started) || afterId - name.size() != startDigits + 1) {
    return std::nullopt;
  }
  // Read only to check that the name ends in a hexadecimal number; the value is dropped.
  unsigned long random = 0;
  if (!takeNumber(name, 16, '\0', random)) return std::nullopt;
  return owner;
}

std::optional<ULONGLONG> startOfProcess(DWORD id) {
  const windows::OwnedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  if (!process) return std::nullopt;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  DWORD code = 0;
  // An ended process can still be opened while someone holds a handle to it, and its times can
  // still be read, so the exit code has to tell whether it runs.
  if (::GetProcessTimes(process.get(), &created, &exited, &kernel, &user) == FALSE ||
      ::GetExitCodeProcess(process.get(), &code) == FALSE || code != STILL_ACTIVE) {
    return std::nullopt;
  }
  return ticksOf(created);
}

bool mayBeAlive(const Owner& owner) {
  // The same id with another start time is a later process that was given the id, so the owner has
  // ended.
  if (const auto started = startOfProcess(owner.id)) return *started == owner.started;
  // A process that exists but cannot be asked (another user's) may be the
  // owner; only "no such process" or an ended one is surely gone.
  const windows::OwnedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, owner.id));
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process handle is signalled once the process ends, so a wait of zero times out only while it
  // runs.
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

void removeFoldersOfEndedRuns() noexcept {
  try {
    const std::wstring base = temporaryFolderWide();
    const std::wstring pattern = base + windows::wide(directoryPrefix) + L"*";
    // Gathered first and removed after the search is closed, so that removing does not disturb the
    // listing.
    std::vector<std::wstring> ended;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const auto owner = ownerOfFolder(windows::narrow(found.cFileName));
      if (owner && !mayBeAlive(*owner)) ended.push_back(base + found.cFileName);
    } while (::FindNextFileW(search, &found) != FALSE);
    ::FindClose(search);
    for (const std::wstring& folder : ended) removeFolder(folder);
  } catch (...) {
    // Out of memory: the next start tries again.
  }
}

bool isPrivateToUser(PSID owner, const ACL* dacl, PSID user) {
  if (owner == nullptr || dacl == nullptr || !isTrusted(owner, user)) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (::GetAce(const_cast<ACL*>(dacl), i, &entry) == FALSE) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // A deny entry only takes rights away, and an inherit-only entry applies to what is made in
    // the folder, not to the folder itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // One changing right is enough: an entry for all users with mask 0x2 (FILE_ADD_FILE) fails the
    // folder, while one that grants only reading passes. The SID lies inside the entry, beginning
    // at SidStart.
    if ((allowed->Mask & changingRights) != 0 &&
        !isTrusted(static_cast<PSID>(static_cast<void*>(&allowed->SidStart)), user)) {
      return false;
    }
  }
  // Also reached with an empty DACL, which, unlike a missing one, grants nobody anything.
  return true;
}

std::wstring privateFolderSddl(std::wstring_view userSid) {
  // "P" keeps out the entries of the temporary folder above. "OICI" matters because
  // private_files::create gives its file no descriptor: the file's rights come from these entries.
  std::wstring sddl = L"D:P(A;OICI;FA;;;";
  sddl.append(userSid);
  sddl += L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  return sddl;
}

}  // namespace zempral::private_files
