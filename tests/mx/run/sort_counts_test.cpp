/*
 * Checks the totals counted from a run's rows, the list of addresses left without an answer, and
 * the two verdicts drawn from those totals.
 */
#include "mx/run/sort_counts.h"

#include <gtest/gtest.h>

#include "support/classes.h"

namespace mx {
namespace {

using testing::makeClass;

TEST(SortCounts, DomainsOnceEachInvalidEntriesApartAndTheUnanswered) {
  auto a = makeClass("a.test", "A", "Popular/Known Provider");
  auto b = makeClass("b.test", "b.test", "Timeout");
  auto bAgain = makeClass("b.test", "b.test", "Timeout");  // the same domain, met again later
  auto c = makeClass("c.test", "c.test", "DNS Error");
  auto invalid = makeClass("", "Invalid Email", "Invalid Email");
  const std::vector<Row> rows = {{"bad", invalid}, {"1@a.test", a}, {"2@a.test", a},
                                 {"1@b.test", b},  {"1@c.test", c}, {"2@b.test", bAgain}};
  // The 8 entries less the 6 that remain give 2 duplicates. Domains count once, so the two b.test
  // rows together add one to Domains and one to NoAnswer.
  const SortCounts n = CountRows(rows, 8, 6);
  EXPECT_EQ(n.Entries, 8);
  EXPECT_EQ(n.Duplicates, 2);
  EXPECT_EQ(n.Invalid, 1);
  EXPECT_EQ(n.Domains, 3);
  EXPECT_EQ(n.NoAnswer, 2);
  EXPECT_TRUE(TooManyUnanswered(n));
  EXPECT_FALSE(NoAddressFound(n));
  // This list goes by row, so b.test gives two addresses though it counts once above.
  EXPECT_EQ(UnansweredAddresses(rows), (std::vector<std::string>{"1@b.test", "1@c.test", "2@b.test"}));
}

TEST(SortCounts, MoreThanAFifthUnansweredAndNotOneAddress) {
  struct Case {
    int64_t invalid, domains, noAnswer;
    bool tooMany, noAddress;
  };
  // One of five is exactly a fifth and passes; two of five is too many. NoAddressFound takes
  // invalid entries and zero domains, so an empty count is neither.
  for (const Case& t : {Case{0, 5, 1, false, false}, Case{0, 5, 2, true, false}, Case{0, 0, 0, false, false},
                        Case{4, 0, 0, false, true}, Case{4, 1, 1, true, false}}) {
    const SortCounts c{
        .Entries = 0, .Duplicates = 0, .Invalid = t.invalid, .Domains = t.domains, .NoAnswer = t.noAnswer};
    EXPECT_EQ(TooManyUnanswered(c), t.tooMany) << t.noAnswer << " of " << t.domains;
    EXPECT_EQ(NoAddressFound(c), t.noAddress) << t.invalid << " invalid, " << t.domains << " domains";
  }
}

}  // namespace
}  // namespace mx
