// SPDX-License-Identifier: MIT
// The private folders of Windows runs, beyond private_files.hpp: each is
// named after the process that owns it (the keeper of its run, or the
// module itself when it runs without one), by its id and start time, so
// that a later run can tell the folder of an ended run, which a closed
// console or a crash left behind, from a live one. Each is made with a
// DACL of its own that lets only the user, SYSTEM and the Administrators
// in, and is checked once made.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zempral::private_files {

// The process that owns a private folder: its id and start time.
struct Owner {
  DWORD id = 0;
  ULONGLONG started = 0;  // the creation time, in 100 ns steps
  bool operator==(const Owner&) const = default;
};

// The owner's part of a folder name, "ID-STARTED" (16 hexadecimal digits),
// and the owner read back from a folder name "zempral-ID-STARTED-RANDOM";
// nullopt for any other name.
[[nodiscard]] std::string ownerMark(const Owner& owner);
[[nodiscard]] std::optional<Owner> ownerOfFolder(std::string_view name);

// The start time of the live process `id`; nullopt when it has ended or is
// no process, and also when it cannot be asked (of another user): see
// mayBeAlive.
[[nodiscard]] std::optional<ULONGLONG> startOfProcess(DWORD id);
// Whether `owner` may still run: false only when it surely has ended (no
// such process, it has exited, or the id is another process's now).
[[nodiscard]] bool mayBeAlive(const Owner& owner);

// Removes the private folders of the temporary folder whose owner has
// ended, with the files in them. A folder of a run that may still be alive,
// or of a name this program does not make, stays. Never throws.
void removeFoldersOfEndedRuns() noexcept;

// Whether a folder with owner `owner` and DACL `dacl` is private to the
// user `user`: owned by the user, SYSTEM or the Administrators, and no
// entry of its DACL that applies to the folder lets anyone else write,
// add, remove or rename in it, or change its DACL or owner. A missing DACL
// lets everyone in.
[[nodiscard]] bool isPrivateToUser(PSID owner, const ACL* dacl, PSID user);

// The security descriptor that private folders are made with, as SDDL: a
// protected DACL granting full control to `userSid` (in SDDL form), SYSTEM
// and the Administrators, passed on to the files made in the folder.
[[nodiscard]] std::wstring privateFolderSddl(std::wstring_view userSid);

}  // namespace zempral::private_files
