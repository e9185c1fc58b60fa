#include "mx/run/row_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "mx/rules/classify.h"

namespace mx {
namespace {

TEST(RowStore, SnapshotsStayValidWhenTheStoreOutgrowsItsBlock) {
  RowStore store(1);
  std::vector<Row> first = {{"a@x.test", InvalidEntryClass()}};
  store.Append(first);
  const RowSnapshot before = store.Snapshot();
  std::vector<Row> more = {{"b@x.test", nullptr}, {"c@x.test", nullptr}};
  auto added = store.Append(more);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[1].Email, "c@x.test");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].Email, "a@x.test");
  const RowSnapshot after = store.Snapshot();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].Email, "a@x.test");
  EXPECT_EQ(after[2].Email, "c@x.test");
}

}  // namespace
}  // namespace mx
