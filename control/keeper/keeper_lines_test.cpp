// SPDX-License-Identifier: MIT
#include "control/keeper/keeper_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zempral::keeper {
namespace {

TEST(KeeperLines, AreOneLineEachWhateverTheText) {
  EXPECT_EQ(lineOf("module", "QX.LMD"), "module QX.LMD\n");
  EXPECT_EQ(lineOf("file", "a\nb\n"), "file a?b?\n");
  const std::string line = lineOf("file", std::string(5000, 'x'));
  EXPECT_EQ(line.size(), 5 + 3000 + 1);
  EXPECT_EQ(line.back(), '\n');
}

// The channel gives lines in pieces of any size; the keeper's view of who
// holds the terminal and which module runs follows the lines in order.
TEST(KeeperLines, AreTakenInWhateverPiecesTheyCome) {
  const std::string told = "taken\nmodule QX.LMD\nfile /p/QX.LMD\ngiven\ntaken\nid 42\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{4}, told.size()}) {
    Told seen;
    std::vector<std::string> others;
    for (std::size_t at = 0; at < told.size(); at += piece) {
      takeBytes(seen, std::string_view(told).substr(at, piece),
                [&others](Told& into, std::string_view line) {
                  if (!takeCommonLine(into, line)) others.emplace_back(line);
                });
    }
    EXPECT_EQ(seen.module, "QX.LMD") << piece;
    EXPECT_TRUE(seen.held) << piece;
    EXPECT_EQ(others, (std::vector<std::string>{"file /p/QX.LMD", "id 42"})) << piece;
    EXPECT_EQ(seen.partial, "") << piece;
  }
  Told seen;
  takeBytes(seen, "taken\ngiven\ntak",
            [](Told& into, std::string_view line) { (void)takeCommonLine(into, line); });
  EXPECT_FALSE(seen.held) << "a line cut off counts before its end";
  EXPECT_EQ(seen.partial, "tak");
}

}  // namespace
}  // namespace zempral::keeper
