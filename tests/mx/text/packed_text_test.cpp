/*
 * Checks that a PackedText reads the same whether it owns its bytes or is lent a block laid out by
 * Place, and which ways of passing on a lent text still depend on that block.
 */
#include "mx/text/packed_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mx {
namespace {

TEST(PackedText, OwnedAndLentTextsReadAlike) {
  for (const std::string& s :
       std::vector<std::string>{"", "a", "user@example.test", std::string(300, 'x') + "\xC3\xA9"}) {
    const PackedText owned(s);
    EXPECT_EQ(owned.view(), s);
    EXPECT_EQ(owned.size(), s.size());
    EXPECT_EQ(owned.empty(), s.empty());

    auto block = std::make_unique<char[]>(PackedText::PlacedSize(s.size()) + 2);
    PackedText::Place(block.get() + 2, s);  // an even address past the block's start
    EXPECT_EQ(PackedText::Lent(block.get() + 2).view(), s);
  }
}

TEST(PackedText, ACopyOfALentTextOutlivesItsBlock) {
  auto block = std::make_unique<char[]>(64);
  PackedText::Place(block.get(), "lent@x.test");
  PackedText lent = PackedText::Lent(block.get());
  const PackedText copy = lent;
  PackedText assigned;
  assigned = lent;
  // SameBlock, unlike a copy, goes on pointing into the block, so neither sameBlock nor moved may
  // be read after the reset below; only copy and assigned are.
  const PackedText sameBlock = PackedText::SameBlock(lent);
  const PackedText moved = std::move(lent);
  EXPECT_TRUE(lent.empty());
  EXPECT_EQ(sameBlock.view().data(), moved.view().data());  // still in the block, not copied

  block.reset();
  EXPECT_EQ(copy, "lent@x.test");
  EXPECT_EQ(assigned, "lent@x.test");
}

}  // namespace
}  // namespace mx
