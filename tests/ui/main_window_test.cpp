// The window program starts, shows its main window where and as large as it should, and exits cleanly.
#include <gtest/gtest.h>

#include "ui_driver.h"

namespace uitest {
namespace {

TEST(MainWindow, OpensWithTitleAndSizeThenClosesWithExitCodeZero) {
  App app = App::launch();
  ASSERT_NE(app.window(), nullptr);
  EXPECT_EQ(windowText(app.window()), L"Tarnwick");

  const int s = screenDpi();
  RECT r{};
  GetWindowRect(app.window(), &r);
  EXPECT_EQ(r.left, 60 * s / 96);
  EXPECT_EQ(r.top, 40 * s / 96);
  EXPECT_EQ(r.right - r.left, 1080 * s / 96);
  EXPECT_EQ(r.bottom - r.top, 740 * s / 96);

  Sleep(500);  // let the window paint before the picture is taken
  EXPECT_TRUE(saveScreenshot(screenshotPath(L"main_window")));

  EXPECT_EQ(app.close(), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace uitest
