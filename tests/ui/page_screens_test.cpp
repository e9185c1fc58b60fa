// Pictures of the Providers, Logs, Settings and About pages and of the provider editor in both themes,
// saved to build/windows/screenshots/ for people to look at.
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"

namespace uitest {
namespace {

TEST(PageScreens, ProvidersLogsSettingsAboutAndTheEditorInBothThemes) {
  App app =
      App::launch(30s, R"({"customProviders": [{"id": "c-a", "name": "Alpha Mail", "category": "mailbox",)"
                       R"( "domains": "alpha.test", "mxPatterns": ".alpha.test"}, {"id": "c-b", "name": "Beta",)"
                       R"( "enabled": false, "mxPatterns": ".beta.test\n.beta2.test"}], "disabledBuiltinIds": [3]})");
  ASSERT_NE(app.window(), nullptr);
  const struct {
    int tab;
    const wchar_t* name;
  } pages[] = {{kProvidersTab, L"providers"}, {kLogsTab, L"logs"}, {kSettingsTab, L"settings"}, {kAboutTab, L"about"}};
  for (int theme = 0; theme < 2; ++theme) {
    const std::wstring suffix = theme ? L"_dark" : L"_light";
    chooseTheme(app, theme);
    for (const auto& page : pages) {
      app.click(page.tab);
      if (page.tab == kProvidersTab) {
        app.type(kDomainInput, L"someone@example.test");
        selectRow(app.control(kCustomList), 0);
      }
      Sleep(500);
      EXPECT_TRUE(saveScreenshot(screenshotPath(page.name + suffix)));
    }
    app.click(kProvidersTab);
    postClick(app, kEditProvider);
    HWND ed = waitForProgramWindow(app, kEditorClass);
    ASSERT_NE(ed, nullptr);
    Sleep(500);
    EXPECT_TRUE(saveScreenshot(screenshotPath(L"provider_editor" + suffix)));
    postPress(GetDlgItem(ed, kEditorCancel));
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(ed); }));
  }
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
