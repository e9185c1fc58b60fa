// The About page: the version and the number of provider rules.
#include "app/model/about_logs.h"
#include "app/pages/control_ids.h"
#include "app/pages/page_host.h"
#include "app/pages/pages.h"
#include "app/shell/app_state.h"
#include "app/shell/screen.h"
#include "app/toolkit/controls.h"
#include "mx/config/store.h"

namespace app {

namespace {

constexpr Page kPage = Page::About;
// Null until createAboutPage sets it, which must happen before layoutAbout moves it; refreshAbout
// does nothing while it is null.
HWND aboutLabel = nullptr;

}  // namespace

void createAboutPage() {
  // The position and size are placeholders until layoutAbout runs, and the text stays empty until
  // refreshAbout fills it from the current settings.
  aboutLabel = createCtrl(L"STATIC", "", 0, 0, 0, 10, 10, mainWindow(), ids::kAboutText, appInstance());
  pageControls(kPage).push_back(aboutLabel);
}

void layoutAbout(int width, int height, int top) {
  const int m = scaled(20);
  move(aboutLabel, m, top + scaled(10), width - 2 * m, height - top - scaled(40));
}

void refreshAbout() {
  if (!aboutLabel) return;
  setText(aboutLabel, aboutText(mx::providerCount(), settings().CustomProviders.size()));
}

}  // namespace app
