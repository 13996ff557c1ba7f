// SPDX-License-Identifier: MIT
// Module files for the chain hand-over: opened and read through a
// descriptor, told apart by their identity, and their code image loaded
// into what the next module runs from (a sealed memory file, or a private
// file where memory files cannot serve), so that the code that was checked
// is the code that runs, and no file is left behind on any path. Each
// platform defines these (posix/module_file.cpp, windows/module_file.cpp);
// the comments say where they differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "control/chain/module_header.hpp"

namespace zempral {

// Opens the module file `path` for reading, closed on exec: the descriptor,
// or -errno. Only a regular file is a module file: a directory is refused
// with EISDIR, a FIFO, device or socket with EACCES. Nothing waits: the
// open does not block on a FIFO or a device.
[[nodiscard]] int openModuleFile(const std::string& path);

// What `path` is when it is no regular file ("a FIFO", "a device", ...),
// for messages; nullopt for a regular file or one that cannot be examined.
[[nodiscard]] std::optional<std::string> notARegularFile(const std::string& path);

// Reads the file open in `fd` with pread.
[[nodiscard]] module::ReadAt readerOfDescriptor(int fd);

// The size of the file open in `fd`, or nullopt if fstat fails.
[[nodiscard]] std::optional<std::uint64_t> fileSizeOf(int fd);

// What tells a file from every other one and from itself at another time:
// a file replaced, rewritten or touched has another identity. Where the
// host cannot tell files apart, only the size is filled in.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file open in `fd`, from one fstat; nullopt if it fails.
[[nodiscard]] std::optional<FileIdentity> identityOf(int fd);

// Whether this host can tell files apart well enough to load a module's
// image ahead of its hand-over and know at the hand-over that it is the
// same file's.
[[nodiscard]] bool handOversCanBePrepared() noexcept;

// The bytes of memory a module's code can take: the machine's memory, or
// less when the address-space limit of the process is lower.
[[nodiscard]] std::uint64_t hostAvailableMemory();

// A loaded code image: a descriptor reading it (a sealed memory file, or a
// private file where memory files cannot serve, with its path), or the
// run-time error number of the failure (5 when the file ends before the
// image does, 7 when memory runs out, 67 when descriptors do, else the
// number of the failed call's errno). Dropping the image closes it and
// removes its private file: only a successful exec keeps that, for the next
// module to remove.
class CodeImage {
 public:
  CodeImage(int fd, std::string path) noexcept : fd_(fd), path_(std::move(path)) {}
  explicit CodeImage(std::uint16_t error) noexcept : error_(error) {}
  ~CodeImage();
  CodeImage(CodeImage&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), error_(other.error_) {
    other.path_.clear();
  }
  CodeImage& operator=(CodeImage&&) = delete;
  CodeImage(const CodeImage&) = delete;
  CodeImage& operator=(const CodeImage&) = delete;

  [[nodiscard]] int fd() const noexcept { return fd_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  [[nodiscard]] std::uint16_t error() const noexcept { return error_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::uint16_t error_ = 0;
};

// A hand-over made ready ahead of its chainTo: which file it was made from,
// where in it the image lies, and the image, loaded.
struct PreparedImage {
  FileIdentity file;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  CodeImage image;
};

// Copies `length` bytes at `offset` of `file` into a new executable memory
// file, sealed against any change, closed on exec; where the system refuses
// executable memory files or has none, into a private file named after the
// module `name`, mode 0500, which the keeper is told about.
[[nodiscard]] CodeImage loadCodeImage(int file, std::uint64_t offset, std::uint32_t length,
                                      std::string_view name);

// Whether `image` is a program built on these libraries, whose start takes
// the session's signals blocked across the exec and unblocks them once its
// handlers are in place (an ELF note says so); false for any other program,
// and on a host without exec.
[[nodiscard]] bool awaitsHeldSignals(const CodeImage& image);

// For an exec of `image` that failed with the negative status `failure`:
// where the image is a memory file that the system refused to run only at
// its exec (a security policy), the same code in a private file, for one
// more try; nullopt where no other try is due.
[[nodiscard]] std::optional<CodeImage> imageToRetry(const CodeImage& image, std::uint32_t length,
                                                    int failure, std::string_view name);

// The run-time error for the negative status of a failed execModule: 206
// when the host cannot run the code, 7 when memory ran out, 67 when
// descriptors ran out, else the number of the error table.
[[nodiscard]] std::uint16_t errorNumberForExecFailure(int failure) noexcept;

}  // namespace zempral
