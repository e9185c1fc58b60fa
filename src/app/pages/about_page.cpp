// The About page: version, data folder and provider rules.
#include "app/pages/pages.h"

namespace app {

void createAboutPage() {}
void layoutAbout(int, int, int) {}
void refreshAbout() {}

}  // namespace app
