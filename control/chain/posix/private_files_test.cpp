// Private files for the hand-over: each lies alone in a new directory of
// this user, mode 0700, under XDG_RUNTIME_DIR, else TMPDIR, else /tmp; and
// remove(), which the keeper runs on whatever paths it was told, takes away
// nothing but such a file and its directory.
#include "control/chain/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "control/chain/private_file_names.hpp"
#include "control/test_files.hpp"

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
