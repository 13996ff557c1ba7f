// SPDX-License-Identifier: MIT
// For tests: folders made noexec in a mount namespace of the test process's
// own, so that nothing outside the test sees the change. Only a process
// that may make mount namespaces (root) can; the others skip such tests.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <string>
#include <utility>

namespace zempral::testing_support {

// Moves this process into a mount namespace of its own, whose mounts
// nothing else shares; false where the process may not.
inline bool enterOwnMountNamespace() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// `folder` mounted over itself with programs forbidden to run from it, for
// as long as it lives; the files in it stay as they are.
class NoexecFolder {
 public:
  explicit NoexecFolder(std::string folder) : folder_(std::move(folder)) {
    mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    noexec_ = mounted_ && ::mount(nullptr, folder_.c_str(), nullptr,
                                  MS_REMOUNT | MS_BIND | MS_NOEXEC, nullptr) == 0;
  }
  ~NoexecFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  NoexecFolder(const NoexecFolder&) = delete;
  NoexecFolder& operator=(const NoexecFolder&) = delete;

  [[nodiscard]] bool noexec() const noexcept { return noexec_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  bool noexec_ = false;
};

}  // namespace zempral::testing_support
