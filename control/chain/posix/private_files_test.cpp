// SPDX-License-Identifier: MIT
// Private files for the hand-over: each lies alone in a new directory of
// this user, mode 0700, under XDG_RUNTIME_DIR, else TMPDIR, else /tmp,
// whichever comes first that no other user can change (and, for a program,
// that lets programs run); and remove(), which the keeper runs on whatever
// paths it was told, takes away nothing but such a file and its directory.
#include "control/chain/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "control/chain/private_file_names.hpp"
#include "control/test_files.hpp"
#include "tests/support/mount_namespace.hpp"

namespace zempral {
namespace {

// Sets (or, for nullopt, removes) an environment variable for as long as it
// lives, then puts back what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedVariable() { set(old_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void set(const std::optional<std::string>& value) const {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The base directory a new private file of `use` lies in, or "" when none
// could be made; the file is removed again.
std::string baseOfNewFile(private_files::Use use) {
  const private_files::Created made = private_files::create("QX.LMD", 0500, use);
  if (made.fd < 0) return "";
  ::close(made.fd);
  std::string base(private_files::parentOf(private_files::parentOf(made.path, "/"), "/"));
  private_files::remove(made.path);
  return base;
}

// A directory `path` with exactly `mode`, owned by `owner`.
void makeDirectory(const std::string& path, mode_t mode, uid_t owner) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  ASSERT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

TEST(PrivateFiles, EachLiesAloneInANewDirectoryOfThisUser) {
  const ScratchFolder scratch{"private_files_test"};
  const std::string runtime = scratch.path() + "runtime";
  const std::string temporary = scratch.path() + "temporary";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
  const struct {
    const char* what;
    std::optional<std::string> runtimeDir;
    std::optional<std::string> tmpdir;
    std::string base;
  } cases[] = {
      {"XDG_RUNTIME_DIR first", runtime, temporary, runtime},
      {"no such directory", scratch.path() + "none", temporary, temporary},
      {"a relative path", "runtime", temporary, temporary},
      {"neither set", std::nullopt, std::nullopt, "/tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedVariable xdg("XDG_RUNTIME_DIR", c.runtimeDir);
    const ScopedVariable tmp("TMPDIR", c.tmpdir);
    const private_files::Created made = private_files::create("some/dir/QX.LMD", 0500);
    ASSERT_GE(made.fd, 0) << "error " << made.error;
    EXPECT_EQ(::write(made.fd, "code", 4), 4);
    ::close(made.fd);
    const std::string directory(private_files::parentOf(made.path, "/"));
    EXPECT_EQ(private_files::parentOf(directory, "/"), c.base);
    EXPECT_EQ(entriesOf(directory), (std::set<std::string>{".", "..", "QX.LMD"}));
    EXPECT_EQ(modeOf(directory), 0700U);
    EXPECT_EQ(modeOf(made.path), 0500U);
    EXPECT_EQ(readFile(made.path), "code");

    private_files::remove(made.path);
    EXPECT_EQ(modeOf(directory), 0U) << "the directory is left behind";
  }
}

// Another user who may rename entries in the base could put a directory of
// theirs in the private one's place before the exec: such a base is passed
// over. A sticky base lets only the owner of an entry rename it.
TEST(PrivateFiles, PassOverBasesThatOthersCouldChange) {
  const ScratchFolder scratch{"private_files_test"};
  const std::string temporary = scratch.path() + "temporary";
  ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
  const uid_t nobody = 65534;
  const struct {
    const char* what;
    mode_t mode;
    uid_t owner;
    bool used;
  } cases[] = {
      {"this user's, writable by all", 0777, ::geteuid(), false},
      {"this user's, writable by its group", 0770, ::geteuid(), false},
      {"this user's, writable by all, sticky", 01777, ::geteuid(), true},
      {"another user's", 0755, nobody, false},
      {"another user's, sticky", 01777, nobody, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // only root can give it away
    const std::string base = scratch.path() + "base" + std::to_string(++n);
    makeDirectory(base, c.mode, c.owner);
    const ScopedVariable xdg("XDG_RUNTIME_DIR", base);
    const ScopedVariable tmp("TMPDIR", temporary);
    EXPECT_EQ(baseOfNewFile(private_files::Use::data), c.used ? base : temporary);
    EXPECT_EQ(entriesOf(base), (std::set<std::string>{".", ".."}));
  }
}

// A program goes where programs can run; where none can, the failure says
// which bases were tried and why each one could not serve.
TEST(PrivateFiles, ProgramsPassOverBasesMountedNoexec) {
  if (!testing_support::enterOwnMountNamespace()) GTEST_SKIP() << "no mount namespace of its own";
  const ScratchFolder scratch{"private_files_test"};
  const std::string runtime = scratch.path() + "runtime";
  const std::string temporary = scratch.path() + "temporary";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
  const ScopedVariable xdg("XDG_RUNTIME_DIR", runtime);
  const ScopedVariable tmp("TMPDIR", temporary);
  const testing_support::NoexecFolder runtimeNoexec(runtime);
  ASSERT_TRUE(runtimeNoexec.noexec());
  EXPECT_EQ(baseOfNewFile(private_files::Use::data), runtime) << "data needs no exec";
  EXPECT_EQ(baseOfNewFile(private_files::Use::program), temporary);

  const testing_support::NoexecFolder tmpNoexec("/tmp");
  const testing_support::NoexecFolder temporaryNoexec(temporary);
  ASSERT_TRUE(tmpNoexec.noexec() && temporaryNoexec.noexec());
  const private_files::Created made =
      private_files::create("QX.LMD", 0500, private_files::Use::program);
  EXPECT_LT(made.fd, 0);
  EXPECT_EQ(made.error, EACCES);
  EXPECT_EQ(private_files::refusal(),
            runtime + " mounted noexec, " + temporary + " mounted noexec, /tmp mounted noexec");
  EXPECT_EQ(baseOfNewFile(private_files::Use::data), runtime);
  EXPECT_EQ(private_files::refusal(), "");
}

TEST(PrivateFiles, RemoveLeavesEveryOtherFileAlone) {
  const ScratchFolder scratch{"private_files_test"};
  const std::string& dir = scratch.path();
  ASSERT_EQ(::mkdir((dir + "plain").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir + "zempral-open").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((dir + "zempral-open").c_str(), 0755), 0);
  ASSERT_EQ(::symlink((dir + "plain").c_str(), (dir + "zempral-link").c_str()), 0);
  writeFile(dir + "plain/QX.LMD", "keep");
  writeFile(dir + "zempral-open/QX.LMD", "keep");
  for (const char* path : {
           "plain/QX.LMD",         // an ordinary directory
           "zempral-open/QX.LMD",  // named like a private one, open to others
           "zempral-link/QX.LMD",  // named like one, a link to one of this user's
       }) {
    private_files::remove(dir + path);
    EXPECT_EQ(readFile(dir + path), "keep") << path;
  }
}

}  // namespace
}  // namespace zempral
