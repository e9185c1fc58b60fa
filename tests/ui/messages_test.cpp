// What the window's message boxes tell: a damaged settings file once at start-up, an error box with its
// icon and reason, and the close question of a running sort, which Enter answers No.
#include <gtest/gtest.h>

#include "sort_setup.h"
#include "ui_controls.h"
#include "ui_driver.h"
#include "ui_keys.h"

namespace uitest {
namespace {

HWND waitForBox(const App& app, std::chrono::milliseconds timeout = 10s) {
  return waitForProgramWindow(app, L"#32770", timeout);
}

TEST(Messages, ADamagedSettingsFileIsToldOnceAtStartUpAndKeptBesideIt) {
  const std::string damaged = R"({"customProviders": [{"name": "Mine", "domains": "mine.test"})";
  App app = App::launch(30s, damaged);
  ASSERT_NE(app.window(), nullptr);
  HWND box = waitForBox(app);
  ASSERT_NE(box, nullptr) << "no notice";
  EXPECT_EQ(messageBoxIcon(box), BoxIcon::Warning);
  const std::wstring kept = app.dataDir() + L"\\settings.json.bad";
  const std::wstring notice = app.answerMessageBox(IDOK).value_or(L"<no box>");
  EXPECT_TRUE(
      notice.starts_with(L"The settings file could not be read, so Tarnwick started with the default "
                         L"settings and no custom providers."))
      << narrow(notice);
  EXPECT_TRUE(notice.ends_with(L"The damaged file was kept as:\n" + kept)) << narrow(notice);
  EXPECT_EQ(readFile(kept), damaged);
  EXPECT_FALSE(waitForBox(app, 1500ms)) << "told twice";
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

// A list file that is no workbook: the box names the code, carries the error icon and says why below.
TEST(Messages, AnErrorBoxShowsTheErrorIconAndTheReason) {
  const std::wstring work = scratchFolder();
  const std::wstring broken = work + L"\\broken.xlsx";
  writeFile(broken, "not a zip archive");
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  ASSERT_TRUE(openThroughDialog(app, broken));
  HWND box = waitForBox(app);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(messageBoxIcon(box), BoxIcon::Error);
  const std::wstring text = app.answerMessageBox(IDOK).value_or(L"<no box>");
  const std::wstring sentence = L"The email list could not be opened or read. (Error code TW-E401)\n\n";
  EXPECT_TRUE(text.starts_with(sentence)) << narrow(text);
  EXPECT_GT(text.size(), sentence.size()) << "no reason";
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

TEST(Messages, TheCloseQuestionOfARunningSortHasNoAsItsDefault) {
  const std::wstring work = scratchFolder();
  App app = App::launch(30s, sortSettings({scriptedServer()}, work + L"\\results", 1));
  ASSERT_NE(app.window(), nullptr);
  app.type(kPasteBox, wide(slowList(30)));
  app.click(kStart);
  ASSERT_TRUE(waitUntil([&] { return statusText(app).starts_with(L"Sorted "); })) << narrow(statusText(app));

  PostMessageW(app.window(), WM_CLOSE, 0, 0);
  HWND box = waitForBox(app);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(messageBoxIcon(box), BoxIcon::Warning);
  EXPECT_EQ(GetDlgCtrlID(focusOfThreadOf(box)), IDNO);
  // Enter, as the keyboard gives it to the box's focused button, answers No: the sort goes on.
  EXPECT_TRUE(pressKey(box, VK_RETURN, Held::None, [&] { return !IsWindow(box); }));
  EXPECT_TRUE(holdsFor([&] { return IsWindow(app.window()) && statusText(app).starts_with(L"Sorted "); }, 1s))
      << narrow(statusText(app));

  PostMessageW(app.window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(app.answerMessageBox(IDYES),
            std::optional<std::wstring>(L"A sort is still running. Stop it and close? Results saved so far are kept."));
  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
