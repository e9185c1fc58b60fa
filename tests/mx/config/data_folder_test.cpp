/*
 * Checks the order in which the data folder is chosen: the first path unchanged, else the second,
 * else .config under the third, relative when that is empty.
 */
#include "mx/config/data_folder.h"

#include <gtest/gtest.h>

#include "platform/fs.h"

namespace mx {
namespace {

TEST(DataDir, FirstRuleThatAppliesWins) {
  EXPECT_EQ(dataDirFrom("/x/y", "/appdata", "/home/u"), "/x/y");
  EXPECT_EQ(dataDirFrom("", "/appdata", "/home/u"), platform::joinPath("/appdata", "Tarnwick"));
  EXPECT_EQ(dataDirFrom("", "", "/home/u"), platform::joinPath(platform::joinPath("/home/u", ".config"), "Tarnwick"));
  EXPECT_EQ(dataDirFrom("", "", ""), platform::joinPath(".config", "Tarnwick"));
}

}  // namespace
}  // namespace mx
