// SPDX-License-Identifier: MIT
#include "control/chain/private_file_names.hpp"

#include <gtest/gtest.h>

namespace zempral::private_files {
namespace {

// Checks the naming rules on plain strings, with POSIX and Windows separators; nothing is created
// on disk, because the functions only look at characters.
TEST(PrivateFileNames, TakeTheLastPartOfTheModuleName) {
  struct Case {
    const char* name;
    const char* separators;
    const char* file;
  };
  for (const Case& c : {
           // A ':' among the separators cuts off a bare drive too: "C:QX.LMD" gives "QX.LMD".
           Case{"QX.LMD", "/", "QX.LMD"},
           Case{"demo/KORBU.EXE", "/", "KORBU.EXE"},
           Case{"C:\\SPIEL\\QX.LMD", "/\\:", "QX.LMD"},
           Case{"C:QX.LMD", "/\\:", "QX.LMD"},
           Case{"demo/", "/", "module"},
           Case{"..", "/", "module"},
           Case{"a/..", "/", "module"},
           Case{"", "/", "module"},
       }) {
    EXPECT_EQ(fileNameOf(c.name, c.separators), c.file) << c.name;
  }
}

TEST(PrivateFileNames, KnowTheirDirectory) {
  EXPECT_EQ(parentOf("/run/user/1/zempral-ab12/QX.LMD", "/"), "/run/user/1/zempral-ab12");
  EXPECT_EQ(parentOf("C:\\Temp\\zempral-ab12\\QX.LMD", "/\\"), "C:\\Temp\\zempral-ab12");
  EXPECT_EQ(parentOf("QX.LMD", "/"), "");
  EXPECT_TRUE(namesPrivateDirectory("/tmp/zempral-ab12", "/"));
  EXPECT_TRUE(namesPrivateDirectory("C:\\Temp\\zempral-ab12", "/\\"));
  // In turn: no prefix, no separator before the name, the prefix in a part that is not the last,
  // and a name without the prefix's final hyphen.
  for (const char* other : {"/tmp/ab12", "zempral-ab12", "/tmp/zempral-ab12/x", "/zempral"}) {
    EXPECT_FALSE(namesPrivateDirectory(other, "/")) << other;
  }
}

}  // namespace
}  // namespace zempral::private_files
