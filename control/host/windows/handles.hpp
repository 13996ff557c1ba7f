// SPDX-License-Identifier: MIT
// Small helpers of the Windows process host: handles carried as numbers (in
// the environment and in the process state; Windows keeps the values of
// handles within 32 bits so that processes can pass them on), and the
// process's environment variables set in both the system's block, which a
// new process inherits, and the C runtime's copy, which getenv reads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zempral::windows {

[[nodiscard]] inline int numberOfHandle(HANDLE handle) noexcept {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

[[nodiscard]] inline HANDLE handleOfNumber(int number) noexcept {
  // A handle handed to another process travels as a number.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(number));
}

// The handle named by the decimal number `text`; nullopt when it is none.
[[nodiscard]] std::optional<HANDLE> handleNamed(std::string_view text);

// Sets variable `name` to `value`, or removes it when `value` is nullopt.
void setVariable(const char* name, const std::optional<std::string>& value);

// A handle closed at the end of its scope.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) noexcept : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }

  [[nodiscard]] HANDLE get() const noexcept { return handle_; }
  [[nodiscard]] explicit operator bool() const noexcept {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE release() noexcept {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() noexcept {
    if (*this) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Creates a process from `program` with `commandLine`, inheriting exactly
// the handles in `inherited` (none when empty), suspended when `suspended`.
// Returns the process and thread, or the Windows error code.
struct Started {
  OwnedHandle process;
  OwnedHandle thread;
  DWORD id = 0;
  DWORD error = 0;
};
[[nodiscard]] Started startProcess(const std::string& program, const std::string& commandLine,
                                   std::initializer_list<HANDLE> inherited, bool suspended);

// The system's text for the Windows error `code`, in English where the
// system has it, else in its own language; without the line end and the
// full stop; empty when the system has none.
[[nodiscard]] std::string errorText(DWORD code);

// `path` in double quotes, as the first word of a command line.
[[nodiscard]] std::string quoted(const std::string& path);

}  // namespace zempral::windows
