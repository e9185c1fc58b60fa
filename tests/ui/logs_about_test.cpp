// The Logs page is filled again only when the log moved (a selection survives the timer), and then
// scrolled to its end; the About page counts the custom providers added meanwhile.
#include <gtest/gtest.h>

#include "ui_controls.h"
#include "ui_driver.h"

namespace uitest {
namespace {

std::pair<DWORD, DWORD> selection(HWND box) {
  DWORD start = 0, end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

TEST(LogsAndAbout, LogsRefillOnlyOnNewLinesAndAboutCountsNewProviders) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  HWND logs = app.control(kLogsBox);
  app.click(kProvidersTab);
  // The editor's loop runs while the Logs page becomes current; saving then logs a line on that page.
  postClick(app, kAddProvider);
  HWND ed = waitForProgramWindow(app, kEditorClass);
  ASSERT_NE(ed, nullptr);
  postCommand(app, kLogsTab);
  ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(logs) != FALSE; }));
  const std::wstring shown = textOf(logs);
  EXPECT_NE(shown.find(L"started"), std::wstring::npos) << narrow(shown);
  EXPECT_EQ(selection(logs), std::make_pair(static_cast<DWORD>(shown.size()), static_cast<DWORD>(shown.size())));

  SendMessageW(logs, EM_SETSEL, 2, 7);
  // Several ticks of the 250 ms timer without a new line.
  EXPECT_TRUE(holdsFor([&] { return selection(logs) == std::make_pair(DWORD{2}, DWORD{7}); }, 1200ms));

  SendMessageW(GetDlgItem(ed, kEditorName), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Logged Mail"));
  SendMessageW(GetDlgItem(ed, kEditorDomains), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"logged.test"));
  postPress(GetDlgItem(ed, kEditorSave));
  ASSERT_TRUE(waitUntil([&] { return textOf(logs).ends_with(L"Added custom provider Logged Mail."); }));
  const DWORD length = static_cast<DWORD>(textOf(logs).size());
  EXPECT_EQ(selection(logs), std::make_pair(length, length));

  app.click(kAboutTab);
  HWND about = app.control(kAboutText);
  EXPECT_TRUE(textOf(about).starts_with(L"Tarnwick 2.1.0.0")) << narrow(textOf(about));
  EXPECT_NE(textOf(about).find(L"\r\nProvider rules: 12 built-in, 1 custom.\r\n"), std::wstring::npos)
      << narrow(textOf(about));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
