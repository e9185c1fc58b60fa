// Pictures of every page after a small sort (the Results page also with a drop-down list open), and of the
// provider editor, in both themes, saved to build/windows/screenshots/ as <page>_<theme>_<dpi>.png for
// people to look at (also at 144 dpi on a 1920 x 1080 display, run_at_dpi.sh). A list's selected row is
// shown with the focus elsewhere.
#include <gtest/gtest.h>

#include "sort_setup.h"
#include "ui_controls.h"
#include "ui_driver.h"
#include "ui_keys.h"

namespace uitest {
namespace {

TEST(PageScreens, EveryPageAndTheEditorInBothThemes) {
  const std::wstring work = scratchFolder();
  App app = App::launch(30s, sortSettings({unboundServer()}, work + L"\\results"));
  ASSERT_NE(app.window(), nullptr);
  std::string list = quickList();
  list.erase(0, list.find('\n') + 1);  // no header line in the paste box
  app.type(kPasteBox, wide(list));
  app.click(kStart);
  ASSERT_TRUE(waitForRunEnd(app)) << narrow(statusText(app));

  const std::wstring dpi = std::to_wstring(reportedScreenDPI());
  const struct {
    int tab;
    const wchar_t* name;
  } pages[] = {{kSortTab, L"sort"},           {kResultsTab, L"results"}, {kSummaryTab, L"summary"},
               {kProvidersTab, L"providers"}, {kLogsTab, L"logs"},       {kSettingsTab, L"settings"},
               {kAboutTab, L"about"}};
  for (int theme = 0; theme < 2; ++theme) {
    const std::wstring suffix = std::wstring(theme ? L"_dark_" : L"_light_") + dpi;
    chooseTheme(app, theme);
    for (const auto& page : pages) {
      app.click(page.tab);
      if (page.tab == kResultsTab) {
        selectRow(app.control(kResultsList), 1);
        clickInto(app, app.control(kSearch));
      }
      if (page.tab == kProvidersTab) {
        app.type(kDomainInput, L"someone@example.test");
        selectRow(app.control(kCustomList), 0);
        clickInto(app, app.control(kBuiltinList));
      }
      screenshot(page.name + suffix);
      if (page.tab == kResultsTab) {  // a drop-down list open, over the rows
        HWND filter = app.control(kClassFilter);
        SendMessageW(filter, CB_SHOWDROPDOWN, TRUE, 0);
        screenshot(L"results_dropped" + suffix);
        SendMessageW(filter, CB_SHOWDROPDOWN, FALSE, 0);
      }
    }
    app.click(kProvidersTab);
    postClick(app, kEditProvider);
    HWND ed = waitForProgramWindow(app, kEditorClass);
    ASSERT_NE(ed, nullptr);
    screenshot(L"provider_editor" + suffix);
    postPress(GetDlgItem(ed, kEditorCancel));
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(ed); }));
  }
  // Back in the light theme, nothing of the dark one is left.
  chooseTheme(app, 0);
  app.click(kResultsTab);
  screenshot(L"results_light_again_" + dpi);
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
