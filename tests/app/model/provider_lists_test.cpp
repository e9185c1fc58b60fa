/*
 * Checks the cell texts of the custom and built-in provider lists, the switches that turn an entry
 * on or off, and some labels. A custom entry carries its own Enabled flag, while a built-in one is
 * off when its number stands in a separate list, which is why the built-in functions take that
 * list too.
 */
#include "app/model/provider_lists.h"

#include <gtest/gtest.h>

#include "custom_provider.h"
#include "mx/rules/custom.h"

namespace app {
namespace {

using testing::customProvider;

TEST(ProviderLists, CellsOfBothListsAndEmptyCellsOutOfRange) {
  std::vector<mx::Provider> list{customProvider("c-1", "One")};
  // An unset flag counts as enabled, so the cell reads "Yes" and the first toggle must lead to
  // "No".
  list[0].Enabled.reset();
  EXPECT_EQ(customCell(list, 0, 0), "One");
  EXPECT_EQ(customCell(list, 0, 1), "ISP");
  EXPECT_EQ(customCell(list, 0, 2), "2");  // domain rules before MX rules
  EXPECT_EQ(customCell(list, 0, 3), "1");
  EXPECT_EQ(customCell(list, 0, 4), "Yes");
  toggleCustom(list[0]);
  EXPECT_EQ(customCell(list, 0, 4), "No");
  EXPECT_EQ(customCell(list, 1, 0), "");
  EXPECT_EQ(customCell(list, -1, 0), "");

  // Two copies that differ in their ID alone, so the differing Enabled cells below can come from
  // nothing else.
  std::vector<mx::Provider> builtin{list[0], list[0]};
  builtin[0].ID = mx::numericID(7);
  builtin[1].ID = mx::textID("7");  // a text identifier is never disabled
  const std::vector<double> disabled{7};
  EXPECT_EQ(builtinCell(builtin, disabled, 0, 2), "1");  // MX patterns before domains
  EXPECT_EQ(builtinCell(builtin, disabled, 0, 3), "2");
  EXPECT_EQ(builtinCell(builtin, disabled, 0, 4), "No");
  EXPECT_EQ(builtinCell(builtin, disabled, 1, 4), "Yes");
  EXPECT_EQ(builtinCell(builtin, disabled, 2, 0), "");
}

TEST(ProviderLists, BuiltinSwitchAppendsTheNumberAndRemovesEveryCopy) {
  mx::Provider p = customProvider("x", "P");
  p.ID = mx::numericID(3);
  std::vector<double> disabled{1};
  EXPECT_TRUE(toggleBuiltin(disabled, p));
  EXPECT_EQ(disabled, (std::vector<double>{1, 3}));
  // The number stands there twice; a single toggle must remove both, as one left behind would keep
  // the provider disabled.
  disabled = {3, 1, 3};
  EXPECT_TRUE(toggleBuiltin(disabled, p));
  EXPECT_EQ(disabled, std::vector<double>{1});

  // A text ID cannot go into a list of numbers: the toggle reports false and leaves the list as it
  // was.
  p.ID = mx::textID("3");
  EXPECT_FALSE(toggleBuiltin(disabled, p));
  EXPECT_EQ(disabled, std::vector<double>{1});
}

TEST(ProviderLists, Texts) {
  EXPECT_EQ(builtinLabel(12, "baseline"), "Built-in providers \u2014 12 (built-in list)");
  EXPECT_EQ(builtinLabel(12, "baseline-cache-expired"), "Built-in providers \u2014 12 (built-in list)");
  EXPECT_EQ(builtinLabel(40, "server-cache"), "Built-in providers \u2014 40 (latest list from the Tarnwick server)");
  EXPECT_EQ(deleteQuestion("Acme"), "Delete custom provider \"Acme\"?");
  EXPECT_EQ(addedMessage("Acme"), "Added custom provider Acme.");
}

}  // namespace
}  // namespace app
