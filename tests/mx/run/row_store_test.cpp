#include "mx/run/row_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mx/rules/classify.h"

namespace mx {
namespace {

TEST(RowStore, SnapshotsStayValidWhenTheStoreOutgrowsItsBlock) {
  // Room for one row, so the append of two more cannot fit in the first block.
  RowStore store(1);
  std::vector<Row> first = {{"a@x.test", InvalidEntryClass()}};
  store.Append(first);
  const RowSnapshot before = store.Snapshot();
  std::vector<Row> more = {{"b@x.test", nullptr}, {"c@x.test", nullptr}};
  // Append returns just the rows added by this call.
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

TEST(RowStore, AddressesOutliveTheStoreInItsSnapshotsAndInCopies) {
  // Enough text for several of the store's text blocks, one address longer than a whole block among them.
  std::vector<Row> rows;
  for (int i = 0; i < 40000; ++i) rows.push_back(Row{"user" + std::to_string(i) + "@domain.test", nullptr});
  rows[20000].Email = std::string(PackedTextBlocks::kBlock + 10, 'x') + "@long.test";
  const std::vector<Row> want = rows;
  RowSnapshot all;
  Row copied;
  {
    RowStore store(10);  // outgrown too
    store.Append(std::span(rows).first(100));
    store.Append(std::span(rows).subspan(100));
    all = store.Snapshot();
    copied = store.At(39999);
  }
  ASSERT_EQ(all.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(all[i].Email, want[i].Email) << i;
  all = RowSnapshot();
  EXPECT_EQ(copied.Email, "user39999@domain.test");
}

// Addresses lent from another owner's blocks (the run's plan) are kept as they are, with their owner.
TEST(RowStore, LentAddressesKeepTheirBlocksAlive) {
  auto owner = std::make_shared<PackedTextBlocks>();
  std::vector<Row> rows = {{owner->Lend("a@x.test"), nullptr}, {"b@x.test", nullptr}};
  RowSnapshot all;
  {
    RowStore store(1, owner);  // outgrown too
    store.Append(rows);
    all = store.Snapshot();
  }
  owner.reset();
  rows.clear();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Email, "a@x.test");
  EXPECT_EQ(all[1].Email, "b@x.test");
}

}  // namespace
}  // namespace mx
