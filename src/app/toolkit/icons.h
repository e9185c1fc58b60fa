#pragma once
// The application's icons, from the executable's icon groups.

#include <windows.h>

namespace app {

// Tries the resource ids 1, 2 and 32512 at the large size; the first that loads also gives the small one.
struct AppIcons {
  HICON large = nullptr;
  HICON small = nullptr;
};
AppIcons loadAppIcons(HINSTANCE instance);

}  // namespace app
