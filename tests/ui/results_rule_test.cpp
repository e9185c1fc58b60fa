// "Add custom rule from selected" on the Results page: the editor opens with a draft of the row, and the
// saved rule classifies that row's domain in the next sort.
#include <gtest/gtest.h>

#include "sort_setup.h"
#include "ui_controls.h"
#include "ui_driver.h"

namespace uitest {
namespace {

constexpr int kProviderColumn = 4;

TEST(ResultsRule, ARuleDraftedFromARowMatchesItsDomainInTheNextSort) {
  App app = App::launch(30s, sortSettings({unboundServer()}, scratchFolder() + L"\\results"));
  ASSERT_NE(app.window(), nullptr);
  HWND list = app.control(kResultsList);
  app.type(kPasteBox, L"info@addr.test\n");
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] { return listCount(list) == 1; }));
  EXPECT_EQ(listCell(list, 0, kProviderColumn), L"Self-hosted / A-record");

  selectRow(list, 0);
  postClick(app, kAddRule);
  HWND ed = waitForProgramWindow(app, kEditorClass, 10s, L"Add provider");
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(textOf(GetDlgItem(ed, kEditorName)), L"addr.test mail");
  postPress(GetDlgItem(ed, kEditorSave));
  ASSERT_TRUE(waitUntil([&] { return !IsWindow(ed); }));
  // Saved just after the editor goes.
  EXPECT_TRUE(waitUntil([&] {
    return readFile(app.dataDir() + L"\\settings.json").find("\"name\":\"addr.test mail\"") != std::string::npos;
  }));

  showPage(app, kSortTab);
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app));
  showPage(app, kResultsTab);
  ASSERT_TRUE(waitUntil([&] {
    return listCount(list) == 1 && listCell(list, 0, kProviderColumn) == L"addr.test mail";
  })) << narrow(listCell(list, 0, kProviderColumn));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
