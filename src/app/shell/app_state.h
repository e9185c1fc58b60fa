#pragma once
// Process-wide state of the window program that every page reads: the version, the executable and data
// folders, the settings record and the main window's handle.
//
// exeDir and dataDir are fixed during start-up, before any window or background task that reads them
// exists. The settings record belongs to the user-interface thread (background work takes copies). The
// main window's handle is atomic: other threads read it only to post to it.

#include <windows.h>

#include <string>

#include "mx/config/settings.h"
#include "version/version.h"

namespace app {

inline constexpr char kAppVersion[] = TARNWICK_VERSION;  // "2.1.0.0"
inline constexpr char kAppTitle[] = "Tarnwick";

// The folder of the running executable; "." when its path cannot be found.
const std::string& exeDir();

// The data folder (TARNWICK_DATA_DIR, else APPDATA\Tarnwick, ...), as start-up computed it.
const std::string& dataDir();
void setDataDir(std::string dir);  // start-up only

// The settings record. REQUIRES: user-interface thread.
mx::Settings& settings();

// The main window; null before it exists and after it is destroyed.
HWND mainWindow();
void setMainWindow(HWND window);

}  // namespace app
