// SPDX-License-Identifier: MIT
// Private files for the hand-over where memory files cannot serve (a kernel
// that refuses executable memory files, a system without them, or a build
// that always takes this way): each file lies alone in a new directory of
// mode 0700, created exclusively, under the first of XDG_RUNTIME_DIR, TMPDIR
// and /tmp that nobody else can change: a directory of this user or of root,
// writable by no one else unless sticky, so that no other user can rename,
// replace or write in the private directory; for a program, also on a file
// system that lets programs run. Nothing is left behind: the next module
// removes the file it runs from, and the keeper removes what remains after
// a crash.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

namespace zempral::private_files {

// Whether this build hands over through memory files at all.
[[nodiscard]] bool memoryFilesInThisBuild() noexcept;

// What a private file is for: data only, or a program to run.
enum class Use : bool { data, program };

struct Created {
  Created() = default;
  Created(Created&& other) noexcept
      : fd(std::exchange(other.fd, -1)),
        path(std::move(other.path)),
        error(other.error),
        directory(std::exchange(other.directory, -1)) {}
  Created& operator=(Created&&) = delete;
  Created(const Created&) = delete;
  Created& operator=(const Created&) = delete;
  ~Created();  // closes `directory`; `fd` is the caller's

  // The file opened once more, read-only and closed on exec, through its
  // directory rather than its path: the descriptor, or -errno.
  [[nodiscard]] int openForReading() const;

  int fd = -1;         // open for writing, closed on exec
  std::string path;    // the file's path
  int error = 0;       // errno when it could not be made
  int directory = -1;  // the private directory, open (POSIX)
};

// A new private directory holding a new file named after the last part of
// `name`, with `mode`.
[[nodiscard]] Created create(std::string_view name, mode_t mode, Use use = Use::data);

// Why the last create() found no directory to make its private one in, for
// the report of the failure: each directory tried and what was wrong with
// it; empty when it found one.
[[nodiscard]] const std::string& refusal() noexcept;

// Removes the private file `path` and its directory, if they are still
// there and are such a file and directory of this user. Never throws.
void remove(const std::string& path) noexcept;

}  // namespace zempral::private_files
