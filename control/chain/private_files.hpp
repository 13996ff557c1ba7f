// Private files for the hand-over where memory files cannot serve (a kernel
// that refuses executable memory files, a system without them, or a build
// that always takes this way): each file lies alone in a new directory of
// mode 0700 under XDG_RUNTIME_DIR or TMPDIR (else /tmp), created
// exclusively. Nothing is left behind: the next module removes the file it
// runs from, and the keeper removes what remains after a crash.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace zempral::private_files {

// Whether this build hands over through memory files at all.
[[nodiscard]] bool memoryFilesInThisBuild() noexcept;

struct Created {
  int fd = -1;       // open for writing, closed on exec
  std::string path;  // the file's path
  int error = 0;     // errno when it could not be made
};

// A new private directory holding a new file named after the last part of
// `name`, with `mode`.
[[nodiscard]] Created create(std::string_view name, mode_t mode);

// Removes the private file `path` and its directory, if they are still
// there and are such a file and directory of this user. Never throws.
void remove(const std::string& path) noexcept;

}  // namespace zempral::private_files
