#include "app/toolkit/icons.h"

#include <array>

namespace app {

// The large size is the system's icon metrics, the small one its small-icon metrics.
AppIcons loadAppIcons(HINSTANCE instance) {
  const int largeX = GetSystemMetrics(SM_CXICON), largeY = GetSystemMetrics(SM_CYICON);
  const int smallX = GetSystemMetrics(SM_CXSMICON), smallY = GetSystemMetrics(SM_CYSMICON);
  for (const int id : std::array{1, 2, 32512}) {
    auto* large = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, largeX, largeY, 0));
    if (!large) continue;
    auto* small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON, smallX, smallY, 0));
    return {large, small};
  }
  return {};
}

}  // namespace app
